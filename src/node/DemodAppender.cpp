/*
 * Appends the qoDemodSample records of one event to a node's last chunk, and marks and fills the
 * gaps that lost samples leave. The step from the chunk to the event is checked first; then the
 * samples go in as one block copy or, when their time span is too long for their number, one by
 * one. All steps share the chunk's time stamp and spacing. The stamp is the point the next step is
 * measured from, so it has to move before the next check.
 */
#include <algorithm>
#include <cstring>

#include "client/LittleEndian.hpp"
#include "client/QOEvent.hpp"
#include "node/EventAppenders.hpp"
#include "node/NodeErrors.hpp"

namespace kelvor::detail {

namespace {

// A gap before an event is filled with at most 999 placeholders, one inside an event with at most 99,999.
constexpr uint64_t kGapBeforeEventModulus = 1000;
constexpr uint64_t kGapInsideEventModulus = 100000;

class DemodEventReader {
public:
    // The cap stops an event that announces more samples than its data area holds from being read
    // past the end.
    explicit DemodEventReader(const QOEvent& event)
        : data_(event.data), count_(std::min<uint64_t>(event.count, QOEvent::kDataAreaSize / kSize)) {}

    uint64_t count() const { return count_; }
    uint64_t timestamp(uint64_t i) const { return readLittleEndian<uint64_t>(data_ + i * kSize); }
    qoDemodSample sample(uint64_t i) const { return readLittleEndian<qoDemodSample>(data_ + i * kSize); }
    void appendAll(std::vector<qoDemodSample>& to) const {
        const std::size_t first = to.size();
        to.resize(first + count_);
        std::memcpy(to.data() + first, data_, count_ * kSize);
    }

private:
    static constexpr std::size_t kSize = sizeof(qoDemodSample);
    const uint8_t* data_;
    uint64_t count_;
};

// A placeholder for a missing sample: every value NaN, no bits.
void appendPlaceholders(qoDataChunk<qoDemodSample>& chunk, uint64_t howMany) {
    // With the chunk at 1000 and a spacing of 10, three placeholders get 1010, 1020 and 1030. The
    // chunk's own time stamp stays at 1000, so the callers have to move it.
    for (uint64_t j = 1; j <= howMany; ++j) {
        qoDemodSample& placeholder = chunk.data.emplace_back();
        placeholder.timestamp = chunk.timestamp + j * chunk.timestampDelta;
    }
}

// Checks the step from the chunk's time stamp to ts; returns the number of spacings it spans.
uint64_t checkSpacing(qoDataChunk<qoDemodSample>& chunk, uint64_t ts) {
    // The spacing must not be zero here; both callers rule that out first. A step of 25 at spacing
    // 10 sets the flag and counts as 2.
    const uint64_t d = ts - chunk.timestamp;
    if (d % chunk.timestampDelta != 0) {
        chunk.invalidtimestamp = true;
    }
    return d / chunk.timestampDelta;
}

void warnIfBackwards(const qoDataChunk<qoDemodSample>& chunk, uint64_t ts) {
    if (chunk.timestamp > ts) {
        warnIllegalTimestamp(ts, chunk.timestamp);
    }
}

// The spacing and any gap between what the chunk holds and the first sample of the event.
void checkEventStart(qoDataChunk<qoDemodSample>& chunk, const DemodEventReader& event) {
    const uint64_t first = event.timestamp(0);
    if (chunk.timestampDelta == 0) {
        if (event.count() >= 2) {
            // The smallest step is taken so that a gap inside the event does not widen the
            // spacing: 100, 110, 140, 150 give 10.
            uint64_t smallest = event.timestamp(1) - event.timestamp(0);
            for (uint64_t i = 2; i < event.count(); ++i) {
                smallest = std::min(smallest, event.timestamp(i) - event.timestamp(i - 1));
            }
            chunk.timestampDelta = smallest;
        } else if (!chunk.data.empty()) {
            warnIfBackwards(chunk, first);
            chunk.timestampDelta = first - chunk.timestamp;
        }
        return;
    }
    warnIfBackwards(chunk, first);
    if (!chunk.fillGaps) {
        return;
    }
    // The chunk's time stamp counts even when the chunk is empty: it carries the previous chunk's header.
    const uint64_t spacings = checkSpacing(chunk, first);
    if (spacings > 1) {
        chunk.dataloss = true;
        chunk.blockloss = true;
        const uint64_t missing = spacings % kGapBeforeEventModulus;
        // Five spacings mean four missing samples. The remainder can also be 0, and 0 - 1 would
        // wrap to a huge unsigned count.
        if (missing > 1) {
            appendPlaceholders(chunk, missing - 1);
        }
        // Moved up to the last placeholder, or the loop in appendEvent could find the same gap and
        // fill it again.
        if (!chunk.data.empty()) {
            chunk.timestamp = chunk.data.back().timestamp;
        }
    }
}

}  // namespace

void appendEvent(qoData<qoDemodSample>& node, const QOEvent& raw) {
    auto& chunk = node.lastDataChunk();
    const DemodEventReader event(raw);
    const uint64_t n = event.count();
    if (n != 0) {
        checkEventStart(chunk, event);
        // Comes after checkEventStart, which may just have set the spacing. Four even samples at
        // spacing 10 span 30; the loop runs only above 40, as for 0, 10, 20, 50.
        const bool checkInside = chunk.fillGaps && chunk.timestampDelta != 0 &&
                                 chunk.timestampDelta * n < event.timestamp(n - 1) - event.timestamp(0);
        if (checkInside) {
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t ts = event.timestamp(i);
                if (!chunk.data.empty()) {
                    const uint64_t spacings = checkSpacing(chunk, ts);
                    if (spacings > 1) {
                        chunk.dataloss = true;
                        const uint64_t missing = spacings % kGapInsideEventModulus;
                        if (missing > 1) {
                            appendPlaceholders(chunk, missing - 1);
                        }
                    }
                }
                chunk.data.push_back(event.sample(i));
                chunk.timestamp = ts;
            }
        } else {
            event.appendAll(chunk.data);
            chunk.timestamp = chunk.data.back().timestamp;
        }
        // Both branches end with a sample from the event, so this is never a placeholder.
        node.lastValue = chunk.data.back();
    }
    // Raised after the samples are in, and also for an empty event if the chunk is already marked
    // with a loss.
    if (chunk.throwOnSampleLoss && chunk.dataloss) {
        BOOST_THROW_EXCEPTION(QOAPISampleLoss(std::string(raw.path, strnlen(raw.path, QOEvent::kPathSize))));
    }
}

}  // namespace kelvor::detail
