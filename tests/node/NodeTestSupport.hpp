/*
 * Builds the input of node tests and reads results back. EventBuilder packs records one behind the
 * other into an event, while nodeWithChunks makes a node directly from lists of time stamps,
 * calling a maker such as dbl for each. timesOf turns a chunk back into such a list for
 * comparison.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/make_shared.hpp>

#include "client/QOAPIException.hpp"
#include "client/QOEvent.hpp"
#include "node/Data.hpp"

namespace kelvor::test {

inline const double NaN = std::nan("");

// Events are 4 MiB: tests build them on the heap from the bytes of their records.
class EventBuilder {
public:
    EventBuilder(uint32_t valueType, const std::string& path = "/dev1/demods/0/sample")
        : event_(std::make_unique<QOEvent>()) {
        event_->valueType = valueType;
        // A path longer than kPathSize - 1 characters is cut.
        std::strncpy(event_->path, path.c_str(), QOEvent::kPathSize - 1);
    }

    template <typename Record>
    EventBuilder& add(const Record& record) {
        // Copying a record byte by byte is defined only for trivially copyable types.
        static_assert(std::is_trivially_copyable_v<Record>);
        std::memcpy(event_->dataArea + used_, &record, sizeof(record));
        used_ += sizeof(record);
        ++event_->count;
        return *this;
    }
    // Appends raw bytes without raising the event's count, unlike add, so a test sets the number
    // itself with count().
    EventBuilder& bytes(const void* from, std::size_t size) {
        std::memcpy(event_->dataArea + used_, from, size);
        used_ += size;
        return *this;
    }
    EventBuilder& count(uint32_t n) {
        event_->count = n;
        return *this;
    }
    const QOEvent& operator*() const { return *event_; }

private:
    std::unique_ptr<QOEvent> event_;
    std::size_t used_ = 0;
};

inline qoDemodSample demod(uint64_t ts, double x = 1.0) {
    qoDemodSample s;
    s.timestamp = ts;
    s.x = x;
    s.y = -x;
    s.bits = 3;
    return s;
}

// A node of T with one empty chunk per entry of times, each holding elements at those time stamps.
template <typename T, typename Make>
boost::shared_ptr<qoData<T>> nodeWithChunks(const std::vector<std::vector<uint64_t>>& times, Make make,
                                            uint8_t timestamped = 1) {
    auto node = boost::make_shared<qoData<T>>(timestamped);
    for (const auto& chunkTimes : times) {
        node->addChunks(1);
        for (uint64_t t : chunkTimes) {
            node->lastDataChunk().data.push_back(make(t));
        }
        // An empty list keeps the header that addChunks gave the chunk, which is the previous
        // chunk's time stamp: {{5}, {}} gives 5 for both.
        if (!chunkTimes.empty()) {
            node->lastDataChunk().timestamp = chunkTimes.back();
        }
    }
    return node;
}

inline CoreDouble dbl(uint64_t ts) {
    return CoreDouble{ts, static_cast<double>(ts)};
}

template <typename T>
std::vector<uint64_t> timesOf(const qoDataChunk<T>& chunk) {
    std::vector<uint64_t> times;
    for (const auto& e : chunk.data) {
        times.push_back(e.timestamp);
    }
    return times;
}

}  // namespace kelvor::test
