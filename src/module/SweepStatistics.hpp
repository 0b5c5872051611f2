#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/QOEvent.hpp"
#include "node/EventStatistics.hpp"

namespace kelvor {

// The running statistics of one swept signal over the samples of its current point: one accumulator per
// component of the sample type (count, mean, squared deviations, power), no sample kept. Belongs to the
// sweep module's thread.
class EventStatisticsBase {
public:
    EventStatisticsBase(std::size_t accumulators, bool timestamped, uint64_t index, bool unwrap);
    virtual ~EventStatisticsBase() = default;

    // Adds the event's samples newer than `threshold` until `required` samples count; true once they do.
    // A count reached with the event's last sample is reported by the next call.
    virtual bool add(const QOEvent& /*event*/, uint64_t /*threshold*/, uint64_t /*required*/) { return false; }
    // False for the kinds whose samples never count (digital I/O, scope shots, texts ...).
    virtual bool counts() const { return false; }
    // Zeroes the accumulators and the unwrapping offset; the last phase and time stamp stay.
    void reset();
    uint64_t count() const { return accumulators_.empty() ? 0 : accumulators_.front().count; }

    const std::vector<EventStatistics>& accumulators() const { return accumulators_; }
    bool timestamped() const { return timestamped_; }
    uint64_t index() const { return index_; }
    uint64_t lastTimestamp = 0;
    uint64_t nextPoint = 0;
    uint64_t samplePosition = 0;

protected:
    void accumulate(std::size_t which, double value);
    // atan2(y, x), unwrapped against the previous sample when asked.
    double phaseOf(double x, double y);

    std::vector<EventStatistics> accumulators_;
    const bool timestamped_;
    const uint64_t index_;
    const bool unwrap_;
    double phaseOffset_ = 0.0;
    double lastPhase_ = 0.0;
};

using EventStatisticsPtr = std::shared_ptr<EventStatisticsBase>;

// Statistics for the value type of an event on `path`; `index` is read from the fourth path component for
// demodulator and impedance samples. Raises QOException "Unknown event type." for a type the sweep does
// not know.
EventStatisticsPtr makeEventStatistics(uint32_t valueType, const std::string& path, bool unwrap);

}  // namespace kelvor
