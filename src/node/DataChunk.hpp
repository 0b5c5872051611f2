#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "node/ChunkHeader.hpp"
#include "node/SampleGaps.hpp"

namespace kelvor {

// The eight header fields of a chunk; copying "the header" copies exactly these.
struct DataChunkHeader {
    // Time stamp of the newest sample appended.
    uint64_t timestamp = 0;
    // Demodulator appender: insert placeholders for missing samples.
    bool fillGaps = false;
    // Expected step between samples, learnt from the data; 0 while unknown.
    uint64_t timestampDelta = 0;
    bool throwOnSampleLoss = false;
    bool dataloss = false;
    bool blockloss = false;
    bool invalidtimestamp = false;
    uint64_t trigger = 0;

    DataChunkHeader& header() { return *this; }
    const DataChunkHeader& header() const { return *this; }
    void resetHeader() { *this = DataChunkHeader(); }
};

namespace detail {
void logBufferShrink(uint64_t capacity, uint64_t wanted);
}

template <typename T>
class qoDataChunk : public DataChunkHeader {
public:
    qoDataChunk() = default;
    qoDataChunk(const qoDataChunk& other)
        : DataChunkHeader(other),
          data(other.data),
          extraHeader(cloneExtra(other.extraHeader)),
          gaps(other.gaps) {}
    qoDataChunk& operator=(const qoDataChunk& other) {
        if (this != &other) {
            DataChunkHeader::operator=(other);
            data = other.data;
            extraHeader = cloneExtra(other.extraHeader);
            gaps = other.gaps;
        }
        return *this;
    }
    qoDataChunk(qoDataChunk&&) = default;
    qoDataChunk& operator=(qoDataChunk&&) = default;

    // Empties the chunk for reuse: samples, header and gaps go, the buffer and the extra header stay.
    void clearForReuse() {
        data.clear();
        gaps.clear();
        resetHeader();
    }

    // Gives back memory kept after a burst: only when the buffer is more than twice as large as
    // needed and the need is above 20 elements, so steady buffers are never reallocated.
    void shrinkBuffer(uint64_t wanted) {
        const uint64_t capacity = data.capacity();
        if (capacity <= 2 * wanted || wanted <= 20) {
            return;
        }
        detail::logBufferShrink(capacity, wanted);
        // One reallocation to what the shrink-then-reserve amounts to.
        std::vector<T> fresh;
        fresh.reserve(std::max<uint64_t>(data.size(), wanted));
        std::move(data.begin(), data.end(), std::back_inserter(fresh));
        data.swap(fresh);
    }

    void eraseFront(uint64_t n) {
        const auto count = static_cast<std::ptrdiff_t>(std::min<uint64_t>(n, data.size()));
        data.erase(data.begin(), data.begin() + count);
    }

    std::vector<T> data;
    boost::shared_ptr<ChunkHeaderBase> extraHeader;
    // The gaps a recording found in its stream by the time of these samples, oldest first: the files
    // mark them beside the samples. Not part of the header, which splits and copies hand on.
    std::vector<SampleGap> gaps;

private:
    static boost::shared_ptr<ChunkHeaderBase> cloneExtra(const boost::shared_ptr<ChunkHeaderBase>& extra) {
        return extra ? extra->clone() : boost::shared_ptr<ChunkHeaderBase>();
    }
};

}  // namespace kelvor
