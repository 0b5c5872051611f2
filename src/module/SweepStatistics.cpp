/*
 * Turns the raw samples of polled events into running statistics for one sweep point. The factory
 * picks a class by value type, and its `add` walks the event through one of two shared loops,
 * which hand each accepted sample to a small function that feeds the accumulators. The loops stop
 * once enough samples count and remember where they stopped, so that after a `reset` the rest of
 * the same event can serve the next point. The first accumulator doubles as the sample counter, so
 * a class that counts has to feed it exactly once per sample.
 */
#include "module/SweepStatistics.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include "base/Exception.hpp"

namespace kelvor {

namespace {

// Reads the samples of an event one by one: they may lie at any offset of the data area.
template <typename Sample>
Sample sampleAt(const QOEvent& event, std::size_t i) {
    Sample sample;
    std::memcpy(&sample, event.data + i * sizeof(Sample), sizeof(Sample));
    return sample;
}

// Resumes at `samplePosition` and tests the count before reading a sample. With 10 new samples,
// none counted yet and 4 required, samples 0 to 3 are fed, then the loop stops at 4 and returns
// true with `samplePosition` 4. When the event runs out first, the position is left as it was, so
// the caller has to set it to 0 before passing another event.
template <typename Sample, typename Feed>
bool addTimestamped(EventStatisticsBase& statistics, const QOEvent& event, uint64_t threshold,
                    uint64_t required, Feed feed) {
    for (std::size_t i = statistics.samplePosition; i < event.count; ++i) {
        if (statistics.count() >= required) {
            statistics.samplePosition = i;
            return true;
        }
        const auto sample = sampleAt<Sample>(event, i);
        // The comparison is strict: a sample stamped exactly at the threshold is left out, and it
        // does not move `lastTimestamp` either.
        if (sample.timeStamp > threshold) {
            feed(sample);
            statistics.lastTimestamp = sample.timeStamp;
        }
    }
    return false;
}

// Values without time stamps count once a demodulator sample after the settled time has been counted.
template <typename Value, typename Feed>
bool addUntimed(EventStatisticsBase& statistics, const QOEvent& event, uint64_t threshold, uint64_t required,
                Feed feed) {
    for (std::size_t i = statistics.samplePosition; i < event.count; ++i) {
        if (statistics.count() >= required) {
            statistics.samplePosition = i;
            return true;
        }
        // Nothing in this loop advances `lastTimestamp`, so for these signals it has to be set
        // from outside. As long as it is not above the threshold, the event's values are passed
        // over.
        if (threshold < statistics.lastTimestamp) {
            // Integers go through double as well, so beyond 2^53 neighbouring values can become
            // equal.
            feed(static_cast<double>(sampleAt<Value>(event, i)));
        }
    }
    return false;
}

// The slot numbers are the contract with whoever reads `accumulators()`, so keep their order.
class DemodStatistics final : public EventStatisticsBase {
public:
    DemodStatistics(uint64_t index, bool unwrap) : EventStatisticsBase(8, true, index, unwrap) {}
    bool counts() const override { return true; }
    bool add(const QOEvent& event, uint64_t threshold, uint64_t required) override {
        return addTimestamped<QODemodSample>(*this, event, threshold, required, [this](const QODemodSample& s) {
            accumulate(0, s.x);
            accumulate(1, s.y);
            accumulate(2, s.frequency);
            accumulate(3, s.phase);
            // The magnitude is taken per sample, so its mean is not the magnitude of the mean: the
            // samples (1, 0) and (-1, 0) give a mean magnitude of 1 but a mean x of 0.
            accumulate(4, std::sqrt(s.x * s.x + s.y * s.y));
            // `phaseOf` remembers the previous sample, so it must run exactly once per sample and
            // in time order.
            accumulate(5, phaseOf(s.x, s.y));
            accumulate(6, s.auxIn0);
            accumulate(7, s.auxIn1);
        });
    }
};

// Slots 0 to 5 follow the demodulator's layout, with the real and imaginary parts in place of x
// and y.
class ImpedanceStatistics final : public EventStatisticsBase {
public:
    ImpedanceStatistics(uint64_t index, bool unwrap) : EventStatisticsBase(11, true, index, unwrap) {}
    bool counts() const override { return true; }
    bool add(const QOEvent& event, uint64_t threshold, uint64_t required) override {
        return addTimestamped<QOImpedanceSample>(
            *this, event, threshold, required, [this](const QOImpedanceSample& s) {
                accumulate(0, s.realZ);
                accumulate(1, s.imagZ);
                accumulate(2, s.frequency);
                accumulate(3, s.phase);
                accumulate(4, std::sqrt(s.realZ * s.realZ + s.imagZ * s.imagZ));
                accumulate(5, phaseOf(s.realZ, s.imagZ));
                accumulate(6, s.param0);
                accumulate(7, s.param1);
                accumulate(8, s.drive);
                accumulate(9, s.bias);
            });
    }
};

class AuxInStatistics final : public EventStatisticsBase {
public:
    AuxInStatistics() : EventStatisticsBase(2, true, 0, false) {}
    bool counts() const override { return true; }
    bool add(const QOEvent& event, uint64_t threshold, uint64_t required) override {
        return addTimestamped<QOAuxInSample>(*this, event, threshold, required, [this](const QOAuxInSample& s) {
            accumulate(0, s.ch0);
            accumulate(1, s.ch1);
        });
    }
};

class CounterStatistics final : public EventStatisticsBase {
public:
    CounterStatistics() : EventStatisticsBase(1, true, 0, false) {}
    bool counts() const override { return true; }
    bool add(const QOEvent& event, uint64_t threshold, uint64_t required) override {
        return addTimestamped<QOCounterSample>(*this, event, threshold, required, [this](
                                                   const QOCounterSample& s) { accumulate(0, s.counter); });
    }
};

template <typename Sample>
class TimestampedValueStatistics final : public EventStatisticsBase {
public:
    TimestampedValueStatistics() : EventStatisticsBase(1, true, 0, false) {}
    bool counts() const override { return true; }
    bool add(const QOEvent& event, uint64_t threshold, uint64_t required) override {
        return addTimestamped<Sample>(*this, event, threshold, required,
                                      [this](const Sample& s) { accumulate(0, static_cast<double>(s.value)); });
    }
};

// Its samples carry no time of their own, hence the false for `timestamped` and the other loop.
template <typename Value>
class UntimedValueStatistics final : public EventStatisticsBase {
public:
    UntimedValueStatistics() : EventStatisticsBase(1, false, 0, false) {}
    bool counts() const override { return true; }
    bool add(const QOEvent& event, uint64_t threshold, uint64_t required) override {
        return addUntimed<Value>(*this, event, threshold, required, [this](double v) { accumulate(0, v); });
    }
};

// A leading slash yields an empty first part: "/dev/demods/2/sample" splits into "", "dev",
// "demods", "2", "sample" and gives 2. Shorter paths give 0, while a fourth part that is not a
// number makes lexical_cast throw.
uint64_t indexFromPath(const std::string& path) {
    std::vector<std::string> parts;
    boost::split(parts, path, [](char c) { return c == '/'; });
    return parts.size() > 3 ? boost::lexical_cast<uint64_t>(parts[3]) : 0;
}

}  // namespace

EventStatisticsBase::EventStatisticsBase(std::size_t accumulators, bool timestamped, uint64_t index,
                                         bool unwrap)
    : accumulators_(accumulators), timestamped_(timestamped), index_(index), unwrap_(unwrap) {}

// `samplePosition` and `nextPoint` stay too. Because the last phase is kept, the first sample of
// the new point can already shift the fresh offset by a full turn.
void EventStatisticsBase::reset() {
    std::fill(accumulators_.begin(), accumulators_.end(), EventStatistics{});
    phaseOffset_ = 0.0;
}

// Welford's update, which needs no stored samples. `d` must be taken before the mean moves and the
// second factor after it. For 2 and then 4: the mean goes from 2 to 3, `m2` becomes (4 - 3) * 2 =
// 2 and `sumSquares` 20.
void EventStatisticsBase::accumulate(std::size_t which, double value) {
    EventStatistics& a = accumulators_[which];
    a.count += 1;
    const double d = value - a.mean;
    a.mean += d / static_cast<double>(a.count);
    a.m2 += (value - a.mean) * d;
    a.sumSquares += value * value;
}

// Compares wrapped phases and collects the full turns in the offset. From 3.0 to -3.0 the step is
// -6.0, below -pi, so the offset grows by 2 pi and the unwrapped result is about 3.283. The offset
// is tracked even without unwrapping; only the returned value differs.
double EventStatisticsBase::phaseOf(double x, double y) {
    const double p = std::atan2(y, x);
    const double g = p - lastPhase_;
    if (g < -std::numbers::pi) {
        phaseOffset_ += 2.0 * std::numbers::pi;
    }
    lastPhase_ = p;
    if (g > std::numbers::pi) {
        phaseOffset_ -= 2.0 * std::numbers::pi;
    }
    return unwrap_ ? p + phaseOffset_ : p;
}

EventStatisticsPtr makeEventStatistics(uint32_t valueType, const std::string& path, bool unwrap) {
    switch (valueType) {
        case QO_VALUE_TYPE_DOUBLE:
            return std::make_shared<UntimedValueStatistics<double>>();
        case QO_VALUE_TYPE_INTEGER:
            return std::make_shared<UntimedValueStatistics<int64_t>>();
        case QO_VALUE_TYPE_DOUBLE_TS:
            return std::make_shared<TimestampedValueStatistics<QODoubleDataTS>>();
        case QO_VALUE_TYPE_INTEGER_TS:
            return std::make_shared<TimestampedValueStatistics<QOIntegerDataTS>>();
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
            return std::make_shared<DemodStatistics>(indexFromPath(path), unwrap);
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            return std::make_shared<ImpedanceStatistics>(indexFromPath(path), unwrap);
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
            return std::make_shared<AuxInStatistics>();
        case QO_VALUE_TYPE_CNT_SAMPLE:
            return std::make_shared<CounterStatistics>();
        case QO_VALUE_TYPE_SCOPE_WAVE_OLD:
        case QO_VALUE_TYPE_BYTE_ARRAY:
        case QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD:
            // The base class serves as a placeholder: its `add` takes nothing and `counts()` is
            // false, so waiting for its count would never end. This group and the next differ only
            // in the `timestamped` flag.
            return std::make_shared<EventStatisticsBase>(1, false, 0, false);
        case QO_VALUE_TYPE_DIO_SAMPLE:
        case QO_VALUE_TYPE_PWA_WAVE:
        case QO_VALUE_TYPE_SCOPE_WAVE:
        case QO_VALUE_TYPE_SCOPE_WAVE_EX:
        case QO_VALUE_TYPE_BYTE_ARRAY_TS:
        case QO_VALUE_TYPE_TREE_CHANGE_DATA:
        case QO_VALUE_TYPE_ASYNC_REPLY:
        case QO_VALUE_TYPE_VECTOR_DATA:
            return std::make_shared<EventStatisticsBase>(1, true, 0, false);
        default:
            BOOST_THROW_EXCEPTION(QOException("Unknown event type."));
    }
}

}  // namespace kelvor
