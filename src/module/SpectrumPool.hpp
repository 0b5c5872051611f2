#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "node/Data.hpp"
#include "node/ZoomFFTWave.hpp"

namespace kelvor {

// Spectra of the zoom FFT kept for its transforms to fill again. A 2^20-point spectrum is 40 MB; filled
// into fresh storage it costs a page fault per 4 KiB, which on a virtual machine takes longer than the
// transform. Storage comes back from results the module replaces or drops, and from result nodes a reader
// lets go of: a node made by `recyclingNode` gives back, when its last owner drops it, the spectra of the
// chunks that nobody else holds. Storage that a reader can still reach is never taken.
//
// Previews, the shorter spectra after every restart of a stream, are kept too: one per length, so that a
// gap in the stream touches no fresh memory either. Those together are smaller than one full spectrum.
//
// `mutex_` guards `points_`, the bounds, `spares_` and `previews_`. The module owns the pool; its nodes hold
// it weakly.
class SpectrumPool : public std::enable_shared_from_this<SpectrumPool> {
public:
    using Chunk = qoDataChunk<CoreSpectrumWave>;

    // Lets the kept spectra go; keeps from now on spectra of `points` points each: at most `maxSpectra`, and
    // beyond the first no more than `maxBytes` together; and one spectrum of each length below `points`
    // whose bit width differs.
    void keep(uint64_t points, std::size_t maxSpectra, uint64_t maxBytes);
    // A kept spectrum when one of that size is there, else an empty wave.
    CoreSpectrumWave take(uint64_t points);
    // Keeps the spectrum's storage when it has a kept size and there is room; else the caller's wave keeps
    // it.
    void give(CoreSpectrumWave&& spectrum);
    // Gives back the chunk's spectra, unless someone else holds the chunk.
    void reclaim(const boost::shared_ptr<Chunk>& chunk);
    // An empty time-stamped result node that gives its spectra back when it goes.
    boost::shared_ptr<qoData<CoreSpectrumWave>> recyclingNode();

private:
    std::mutex mutex_;
    uint64_t points_ = 0;
    std::size_t maxSpectra_ = 0;
    uint64_t maxBytes_ = 0;
    std::vector<CoreSpectrumWave> spares_;
    // Shorter spectra by the bit width of their point count: preview lengths are powers of two, so each
    // has a slot of its own.
    std::array<CoreSpectrumWave, 64> previews_;
};

}  // namespace kelvor
