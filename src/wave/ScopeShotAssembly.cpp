/*
 * Builds the shots of one channel from the blocks of a scope node. Blocks newer than the last one
 * handled are taken in order: block 0 starts a shot in pending, later blocks append to it, and the
 * block with a marker ends it and swaps it into job if it is valid and not held. The block number,
 * fill level and validity persist between calls, so a shot may be spread over several nodes. Once
 * invalid, a shot stays so until the next block 0.
 */
#include "wave/ScopeShotAssembly.hpp"

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "wave/ScopeLimits.hpp"

#include <algorithm>
#include <utility>

namespace kelvor {

namespace {

// The low two bits give the sample width, 0 for 16 bits and 1 for 32 bits, and the next bit the
// layout. Format 5, binary 101, is thus 32-bit interleaved.
uint8_t widthOf(const qoScopeWave& block) {
    return block.sampleFormat & 0x3;
}

bool interleaved(const qoScopeWave& block) {
    return (block.sampleFormat & 0x4) != 0;
}

bool hasSamplesOfItsWidth(const qoScopeWave& block) {
    const uint8_t width = widthOf(block);
    return (width == 0 && !block.data16.empty()) || (width == 1 && !block.data32.empty());
}

}  // namespace

void ScopeShotAssembly::addScopeNode(const qoData<qoScopeWave>& node, uint32_t channel, bool hold) {
    if (node.empty()) {
        return;
    }
    clockPeriod = node.clockBase;
    for (const auto& chunk : node.chunks) {
        const auto& blocks = chunk->data;
        // A binary search, which needs ascending timestamps within a chunk. lastShotTimestamp
        // holds the timestamp of a block: with 20 stored, blocks at 10, 20 and 30 start at 30.
        const auto first = std::partition_point(blocks.begin(), blocks.end(), [this](const qoScopeWave& block) {
            return block.timestamp <= lastShotTimestamp;
        });
        for (auto it = first; it != blocks.end(); ++it) {
            if (!hasSamplesOfItsWidth(*it)) {
                continue;
            }
            addScopeBlock(*it, channel, hold);
            // Advanced even when addScopeBlock refuses the block, so that it is not tried again on
            // the next change.
            lastShotTimestamp = it->timestamp;
        }
    }
}

void ScopeShotAssembly::addScopeBlock(const qoScopeWave& block, uint32_t channel, bool hold) {
    // Every transfer mode is assembled alike: a shot that fits one frame (mode 3) is a block 0 that is
    // also the last one.
    if (channel >= kScopeChannels || block.channelenable[channel] == 0) {
        return;
    }
    const uint8_t width = widthOf(block);
    if (width > 1) {
        return;
    }
    // Block 0 starts afresh and drops whatever an unfinished shot had gathered.
    if (block.blocknumber == 0) {
        pending.clear();
        // Checked before the resize, because the announced total decides how much memory is
        // allocated.
        if (block.totalsamples > kMaxScopeShotSamples) {
            QO_LOG(logging::error) << "Scope shot of " << block.totalsamples << " samples exceeds the limit of "
                                   << kMaxScopeShotSamples << " samples. Scope shot ignored.";
            shotValid = false;
        } else {
            (width == 0 ? pending.samples16.resize(block.totalsamples, 0)
                        : pending.samples32.resize(block.totalsamples, 0));
            // A scaling of exactly 0 refuses the shot, while NaN lets it through.
            shotValid = std::isnan(block.channelscaling[channel]) || block.channelscaling[channel] != 0.0F;
        }
        // Makes block 0 the expected one in the sequence check below.
        lastBlockNumber = -1;
        filled = 0;
        pending.dt = block.dt;
        pending.scaling = block.channelscaling[channel];
        pending.offset = block.channeloffset[channel];
        pending.firstTimestamp = block.firstSampleTimestamp;
        pending.triggerTimestamp = block.triggertimestamp;
    }
    const int64_t expected = lastBlockNumber + 1;
    // Stored even after a gap. If block 4 follows block 2, the shot is invalid, but the count goes
    // on from 4 and the end marker is still recognised.
    lastBlockNumber = block.blocknumber;
    if (block.blocknumber != expected) {
        shotValid = false;
    } else {
        if ((block.flags & 0x1) != 0) {
            shotValid = false;
        }
        if (!copyBlock(block, channel)) {
            shotValid = false;
        }
    }
    if (block.blockmarker == 0) {
        return;
    }
    // A dt that is NaN, infinite, zero or negative gives no usable time axis, so such a shot never
    // becomes ready.
    const bool timed = std::isfinite(pending.dt) && pending.dt > 0.0;
    if (shotValid && timed && !hold) {
        // Swapping moves the samples without copying and leaves the previous job's buffers to
        // pending for reuse.
        std::swap(job.samples16, pending.samples16);
        std::swap(job.samples32, pending.samples32);
        job.scaling = pending.scaling;
        job.offset = pending.offset;
        job.dt = pending.dt;
        job.triggerTimestamp = pending.triggerTimestamp;
        job.firstTimestamp = pending.firstTimestamp;
        shotReady = true;
    }
}

bool ScopeShotAssembly::copyBlock(const qoScopeWave& block, uint32_t channel) {
    // The whole value is compared because widthOf sees only two bits: format 8 would otherwise
    // pass as 16-bit.
    if (!(block.sampleFormat == 0 || block.sampleFormat == 1 || block.sampleFormat == 4 || block.sampleFormat == 5)) {
        QO_LOG(logging::error) << "Not supported scope sample format, scope block ignored.";
        return true;
    }
    return widthOf(block) == 0 ? copySamples(block, block.data16, channel, pending.samples16)
                               : copySamples(block, block.data32, channel, pending.samples32);
}

template <class Sample>
bool ScopeShotAssembly::copySamples(const qoScopeWave& block, const std::vector<Sample>& source, uint32_t channel,
                                    std::vector<Sample>& target) {
    const uint64_t n = block.sampleCount;
    // Written as a subtraction so that no sum can wrap. With 1000 samples announced and 900
    // filled, at most 100 more fit.
    if (filled > target.size() || n > target.size() - filled) {
        QO_LOG(logging::error)
            << "Actual number of samples in scope blocks exceeds 'totalSamples'. Invalidating scope shot.";
        return false;
    }
    // Only enabled channels have data in a block, so the position is the number of enabled
    // channels before this one. With channels 0, 2 and 3 enabled, channel 2 comes second and below
    // is 1.
    uint64_t below = 0;
    for (uint32_t c = 0; c < channel; ++c) {
        below += block.channelenable[c] != 0 ? 1 : 0;
    }
    if (n == 0) {
        return true;
    }
    auto* out = target.data() + filled;
    if (!interleaved(block)) {
        // n <= the shot's length, and below < 4: no product here can wrap.
        if (n * (below + 1) > source.size()) {
            QO_LOG(logging::error) << "Scope block holds fewer samples than it announces. Invalidating scope shot.";
            return false;
        }
        // The channels follow one another in runs of n: with n = 100 and below = 1, samples 100 to
        // 199 are copied.
        std::copy_n(source.data() + n * below, n, out);
    } else {
        const uint64_t stride = block.channelCount;
        // The first test also rules out a stride of 0 before the division, which replaces a
        // product that could wrap. With 12 values, stride 3, below 1 and n = 4, the limit is 10 /
        // 3 = 3, so n - 1 = 3 passes and indices 1, 4, 7 and 10 are read.
        if (stride <= below || source.size() <= below || (n - 1) > (source.size() - 1 - below) / stride) {
            QO_LOG(logging::error) << "Scope block holds fewer samples than it announces. Invalidating scope shot.";
            return false;
        }
        for (uint64_t j = 0; j < n; ++j) {
            out[j] = source[below + j * stride];
        }
    }
    // Moved on only after a complete copy; the next block continues from here.
    filled += n;
    return true;
}

}  // namespace kelvor
