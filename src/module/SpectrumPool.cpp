/*
 * Lends out spectrum storage and takes it back, so that a transform can fill memory that was
 * already in use. Full-length spectra wait in a bounded stack, shorter ones in one slot per bit
 * width. Until keep has set a size, take returns empty waves and give keeps nothing. Result nodes
 * return their storage through their deleter.
 */
#include "module/SpectrumPool.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelvor {

namespace {

// A wave without signals is refused explicitly, since all_of is true for an empty range.
bool hasPoints(const CoreSpectrumWave& spectrum, uint64_t points) {
    return points != 0 && spectrum.samplecount == points && !spectrum.doubleSignals.empty() &&
           std::all_of(spectrum.doubleSignals.begin(), spectrum.doubleSignals.end(),
                       [points](const auto& signal) { return signal.second.size() == points; });
}

std::size_t previewSlot(uint64_t points) {
    return static_cast<std::size_t>(std::bit_width(points));
}

}  // namespace

void SpectrumPool::keep(uint64_t points, std::size_t maxSpectra, uint64_t maxBytes) {
    // Freed after the lock is let go.
    std::vector<CoreSpectrumWave> dropped;
    std::array<CoreSpectrumWave, 64> droppedPreviews;
    std::lock_guard lock(mutex_);
    dropped.swap(spares_);
    droppedPreviews.swap(previews_);
    points_ = points;
    maxSpectra_ = maxSpectra;
    maxBytes_ = maxBytes;
    // Room for every spare now, so that giving back never allocates (it runs in a node's deleter).
    spares_.reserve(maxSpectra_);
}

CoreSpectrumWave SpectrumPool::take(uint64_t points) {
    std::lock_guard lock(mutex_);
    if (points != 0 && points < points_) {
        CoreSpectrumWave& preview = previews_[previewSlot(points)];
        // Lengths of one bit width share a slot, 1024 and 1500 both slot 11, so the exact length
        // is checked; a mismatch stays in its slot.
        return hasPoints(preview, points) ? std::exchange(preview, {}) : CoreSpectrumWave{};
    }
    if (points != points_ || spares_.empty()) {
        return {};
    }
    CoreSpectrumWave spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

void SpectrumPool::give(CoreSpectrumWave&& spectrum) {
    std::lock_guard lock(mutex_);
    const uint64_t points = spectrum.samplecount;
    if (points != 0 && points < points_ && hasPoints(spectrum, points)) {
        CoreSpectrumWave& preview = previews_[previewSlot(points)];
        if (preview.doubleSignals.empty()) {
            preview = std::move(spectrum);
        }
        return;
    }
    if (!hasPoints(spectrum, points_) || spares_.size() >= maxSpectra_) {
        return;
    }
    const uint64_t bytes = spectrum.doubleSignals.size() * points_ * sizeof(double);
    // The first spare ignores the byte bound. With five signals of 2^20 points, 41943040 bytes
    // each, a bound of 100000000 admits a second but not a third.
    if (spares_.empty() || (spares_.size() + 1) * bytes <= maxBytes_) {
        spares_.push_back(std::move(spectrum));
    }
}

void SpectrumPool::reclaim(const boost::shared_ptr<Chunk>& chunk) {
    // A count of one means that only the caller's own reference is left.
    if (!chunk || chunk.use_count() != 1) {
        return;
    }
    for (CoreSpectrumWave& spectrum : chunk->data) {
        give(std::move(spectrum));
    }
}

boost::shared_ptr<qoData<CoreSpectrumWave>> SpectrumPool::recyclingNode() {
    return boost::shared_ptr<qoData<CoreSpectrumWave>>(
        new qoData<CoreSpectrumWave>(1), [pool = weak_from_this()](qoData<CoreSpectrumWave>* node) {
            // A node may outlive the pool; its spectra are then simply freed with it.
            if (const std::shared_ptr<SpectrumPool> owner = pool.lock()) {
                for (const auto& chunk : node->chunks) {
                    owner->reclaim(chunk);
                }
            }
            delete node;
        });
}

}  // namespace kelvor
