/*
 * Hands over the sweep history while copying as little as possible. Older chunks are shared by
 * pointer, and the newest is represented by a mirror copy that later rounds bring up to date point
 * by point. noteStored collects changed points, give builds the transfer tree and captures their
 * values in patches, and take writes the patches into the copies and swaps the tree out. Points
 * count as delivered only once take has run, so a transfer that was never taken loses nothing.
 */
#include "module/SweepResultShare.hpp"

#include <algorithm>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {

template <typename Map>
bool sameSignals(const Map& a, const Map& b) {
    // Equal keys in equal order matter beyond this check: patches store their values by position,
    // without names.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second.size() == y.second.size();
           });
}

template <typename Map>
bool pointsInside(const Map& signals, uint64_t largest) {
    return std::all_of(signals.begin(), signals.end(), [largest](const auto& s) { return largest < s.second.size(); });
}

template <typename Value>
std::vector<Value> valuesAt(const std::vector<Value>& values, const std::vector<uint64_t>& points) {
    std::vector<Value> picked;
    picked.reserve(points.size());
    for (const uint64_t point : points) {
        picked.push_back(values[point]);
    }
    return picked;
}

template <typename Value>
void putAt(std::vector<Value>& values, const std::vector<uint64_t>& points, const std::vector<Value>& picked) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        values[points[i]] = picked[i];
    }
}

}  // namespace

void SweepResultShare::noteStored(const std::string& path, uint64_t point, uint64_t points) {
    Mirror& mirror = mirrors_[path];
    if (mirror.overflowed) {
        return;
    }
    // Once as many points are pending as the wave has, a list saves nothing over a full copy. With
    // 3 points the fourth note overflows, repeated points included, and the path stops collecting
    // until shareNode copies the chunk afresh.
    if (mirror.pending.size() >= points) {
        mirror.overflowed = true;
        mirror.pending = {};
        // The pending list is empty now, so the next give must not erase anything from it.
        mirror.handed = 0;
        return;
    }
    mirror.pending.push_back(point);
}

// Decides whether the copy can be patched. It must stem from this very chunk and match it in
// shape, otherwise shareNode makes a new copy; a new sweep's chunk fails at the pointer
// comparison.
bool SweepResultShare::followsByPoints(const Mirror& mirror, const ChunkPtr& source) {
    if (mirror.overflowed || mirror.source != source || !mirror.copy) {
        return false;
    }
    const Chunk& copy = *mirror.copy;
    if (source->data.size() != 1 || copy.data.size() != 1 || source->extraHeader || copy.extraHeader ||
        !source->gaps.empty() || !copy.gaps.empty()) {
        return false;
    }
    const CoreSweeperWave& from = source->data.back();
    const CoreSweeperWave& to = copy.data.back();
    if (from.samplecount != to.samplecount || !sameSignals(from.doubleSignals, to.doubleSignals) ||
        !sameSignals(from.uintSignals, to.uintSignals) || mirror.pending.size() > from.samplecount) {
        return false;
    }
    // Without pending points there is no maximum to dereference, and a patch of header fields and
    // rewritten signals is enough.
    if (mirror.pending.empty()) {
        return true;
    }
    const uint64_t largest = *std::max_element(mirror.pending.begin(), mirror.pending.end());
    // Checking the largest index covers the smaller ones, so valuesAt and putAt can index without
    // checks.
    return pointsInside(from.doubleSignals, largest) && pointsInside(from.uintSignals, largest);
}

// Captures values now instead of keeping a reference to the source, which may change before the
// patch is applied. Signals named in rewritten are taken whole, since their values can change at
// points that were never noted.
SweepResultShare::Patch SweepResultShare::patchFor(const Mirror& mirror, const std::vector<std::string>& rewritten) {
    const CoreSweeperWave& wave = mirror.source->data.back();
    Patch patch;
    patch.copy = mirror.copy;
    patch.header = mirror.source->header();
    patch.timestamp = wave.timestamp;
    patch.flags = wave.flags;
    patch.sampleformat = wave.sampleformat;
    patch.sweepmode = wave.sweepmode;
    patch.bandwidthmode = wave.bandwidthmode;
    patch.points = mirror.pending;
    for (const auto& [name, values] : wave.doubleSignals) {
        const bool whole = std::find(rewritten.begin(), rewritten.end(), name) != rewritten.end();
        patch.doubles.push_back(whole ? values : valuesAt(values, patch.points));
        patch.wholeDoubles.push_back(whole);
    }
    for (const auto& [name, values] : wave.uintSignals) {
        patch.uints.push_back(valuesAt(values, patch.points));
    }
    return patch;
}

// Changes the shared copy in place, so trees handed over earlier that hold the same chunk show the
// new values too.
void SweepResultShare::apply(Patch& patch) {
    Chunk& chunk = *patch.copy;
    chunk.header() = patch.header;
    CoreSweeperWave& wave = chunk.data.back();
    wave.timestamp = patch.timestamp;
    wave.flags = patch.flags;
    wave.sampleformat = patch.sampleformat;
    wave.sweepmode = patch.sweepmode;
    wave.bandwidthmode = patch.bandwidthmode;
    std::size_t s = 0;
    for (auto& [name, values] : wave.doubleSignals) {
        if (patch.wholeDoubles[s]) {
            // The patch is discarded after this, so a whole signal can be moved instead of copied.
            values = std::move(patch.doubles[s]);
        } else {
            putAt(values, patch.points, patch.doubles[s]);
        }
        ++s;
    }
    s = 0;
    for (auto& [name, values] : wave.uintSignals) {
        putAt(values, patch.points, patch.uints[s++]);
    }
}

// Needs at least one chunk, which give checks before calling.
qoNodePtr SweepResultShare::shareNode(const std::string& path, const qoData<CoreSweeperWave>& node,
                                      const std::vector<std::string>& rewritten) {
    auto shared = boost::static_pointer_cast<qoData<CoreSweeperWave>>(node.createEmpty());
    shared->flag = node.flag;
    std::copy(node.chunks.begin(), std::prev(node.chunks.end()), std::back_inserter(shared->chunks));
    const ChunkPtr& newest = node.chunks.back();
    Mirror& mirror = mirrors_[path];
    if (followsByPoints(mirror, newest)) {
        patches_.push_back(patchFor(mirror, rewritten));
        // Remembers how many points this patch covers. If 3 are handed over and 2 more noted
        // before the next give, only the first 3 are erased.
        mirror.handed = mirror.pending.size();
    } else {
        mirror.source = newest;
        mirror.copy = boost::make_shared<Chunk>(*newest);
        mirror.pending.clear();
        mirror.handed = 0;
        mirror.overflowed = false;
    }
    shared->chunks.push_back(mirror.copy);
    return shared;
}

void SweepResultShare::give(const DAQNodeTree& history, const std::vector<std::string>& rewritten,
                            DAQNodeTree& transfer) {
    // An untaken transfer keeps its points pending; its patches are dropped below and rebuilt with
    // the same points and any newer ones.
    if (taken_) {
        for (auto& [path, mirror] : mirrors_) {
            mirror.pending.erase(mirror.pending.begin(),
                                 mirror.pending.begin() + static_cast<std::ptrdiff_t>(mirror.handed));
            mirror.handed = 0;
        }
    }
    taken_ = false;
    patches_.clear();
    transfer.clear();
    const uint64_t count = history.firstChunkCount();
    std::map<std::string, Mirror> kept;
    for (const auto& [path, node] : history) {
        const auto* sweeps = dynamic_cast<const qoData<CoreSweeperWave>*>(node.get());
        if (sweeps == nullptr || sweeps->chunks.empty()) {
            // Nodes of other types, and sweeps without chunks, have no mirror and are copied
            // outright.
            qoNodePtr copy = node->createEmpty();
            node->copyTo(copy, count);
            transfer[path] = copy;
            continue;
        }
        // All sweep nodes must hold as many chunks as the history's first chunk count, or the
        // transfer would mix histories of different length.
        if (sweeps->chunks.size() != count) {
            BOOST_THROW_EXCEPTION(QOAPIException("Not enough or too many chunks available to copy."));
        }
        transfer[path] = shareNode(path, *sweeps, rewritten);
        kept[path] = std::move(mirrors_[path]);
    }
    // Mirrors of paths that left the history are dropped here along with their pending points.
    mirrors_ = std::move(kept);
}

void SweepResultShare::take(DAQNodeTree& transfer, DAQNodeTree& tree) {
    // Patches go in before the swap, so the tree handed out already shows the current values.
    for (Patch& patch : patches_) {
        apply(patch);
    }
    patches_.clear();
    tree.swap(transfer);
    taken_ = true;
}

}  // namespace kelvor
