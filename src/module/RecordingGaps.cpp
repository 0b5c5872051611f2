/*
 * Finds the samples missing from a recording's demodulator and impedance streams and words them
 * for the log and the page. noteTransitions queues a window per start, mark runs each tree through
 * gap finders and spans kept by path, and the tree that ends the recording has the front window
 * judged against those spans. Transitions must therefore be noted before the trees they belong to.
 * Gaps inside a stream go to `found_` and missing ends to `shortfalls_`, and describe can word
 * both until the next recording's first tree clears them.
 */
#include "module/RecordingGaps.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/Logging.hpp"
#include "module/SaveEngineLimits.hpp"
#include "node/Data.hpp"

namespace kelvor {

namespace {

// Gaps the page's message names one by one; the files hold them all.
constexpr std::size_t kGapsNamed = 3;

// The switches are timed in nanoseconds of a steady clock, the samples in ticks of their node's
// clock base; the two are compared only as lengths.
constexpr double kSecondsPerNanosecond = 1e-9;

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

// Rounds to the nearest tick: 0.5 s at a clock base of 1e-6 s gives 500000. `clockBase` is the
// divisor and must not be zero.
uint64_t ticks(double seconds, double clockBase) {
    return static_cast<uint64_t>(std::llround(seconds / clockBase));
}

// A demodulator's or impedance unit's sample stream, which a recording judges even when none of its nodes came.
bool namesSampledStream(const std::string& path) {
    return path.ends_with("/sample") &&
           (path.find("/demods/") != std::string::npos || path.find("/imps/") != std::string::npos);
}

// The samples of the grid's interval that would lie in the stretch; none known without an interval.
uint64_t samplesIn(uint64_t before, uint64_t after, uint64_t step) {
    // Whole steps only: from 100 to 150 with a step of 10 gives 5. The subtraction is unsigned, so
    // `after` must not be smaller than `before`.
    return step == 0 ? 0 : (after - before) / step;
}

}  // namespace

void RecordingGaps::noteTransitions(const std::vector<StreamingTransition>& batch) {
    for (const StreamingTransition& transition : batch) {
        // A continuation neither opens nor closes a window.
        if (transition.continuation) {
            continue;
        }
        if (transition.start) {
            // A stop time of 0 keeps the window open. A stop that finds no open window is dropped,
            // so it cannot overwrite the end of an earlier one.
            windows_.push_back({transition.timeStamp, transition.seenAt, 0});
        } else if (!windows_.empty() && windows_.back().stopSeen == 0) {
            windows_.back().stopSeen = transition.seenAt;
        }
    }
}

std::size_t RecordingGaps::mark(DAQNodeTree& tree, const std::vector<std::string>& paths,
                                bool endsRecording) {
    // Clearing waits for the first tree after an end, so describe can read the results in between.
    // `windows_` is kept, as it may already hold the next recording's switches.
    if (ended_) {
        finders_.clear();
        found_.clear();
        spans_.clear();
        lateStarts_.clear();
        shortfalls_.clear();
        windowSeconds_ = 0.0;
        ended_ = false;
    }
    std::size_t count = 0;
    for (const auto& [path, node] : tree) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            continue;
        }
        if (auto* demod = dynamic_cast<qoData<qoDemodSample>*>(node.get())) {
            count += markNode(path, *demod, endsRecording);
        } else if (auto* impedance = dynamic_cast<qoData<CoreImpedanceSample>*>(node.get())) {
            count += markNode(path, *impedance, endsRecording);
        }
    }
    // This comes after the loop, when the spans include the last tree. The window is removed even
    // if a missing switch time keeps it from being judged, so the next recording finds its own at
    // the front.
    if (endsRecording && !windows_.empty()) {
        const Window window = windows_.front();
        windows_.pop_front();
        if (window.startSeen > 0 && window.stopSeen > window.startSeen) {
            count += judgeWindow(tree, paths, window);
        }
    }
    ended_ = endsRecording;
    return count;
}

template <typename Sample>
void RecordingGaps::followSpan(const std::string& path, const qoData<Sample>& node,
                               std::vector<SampleGap>& firstGaps) {
    Span& span = spans_[path];
    // A late start is looked for only in the call that brings the stream's first samples.
    const bool first = span.count == 0;
    span.clockBase = node.clockBase;
    for (const auto& chunk : node.chunks) {
        for (const Sample& sample : chunk->data) {
            // The shortest rising step stands for the grid's interval, since a gap only makes a
            // step longer. Time stamps 100, 110, 140, 150 leave a step of 10, a last stamp of 150
            // and a count of 4.
            if (span.count == 0) {
                span.first = sample.timestamp;
            } else if (sample.timestamp > span.last && (span.step == 0 || sample.timestamp - span.last < span.step)) {
                span.step = sample.timestamp - span.last;
            }
            span.last = std::max(span.last, sample.timestamp);
            ++span.count;
        }
    }
    if (!first || span.count == 0 || windows_.empty() || windows_.front().startSeen == 0) {
        return;
    }
    // A session that had seen no time stamp yet switched at 1: the stream's first sample starts the window.
    const uint64_t start = windows_.front().startStamp;
    if (start > 1 &&
        span.first > start + ticks(std::chrono::duration<double>(kRecordingWindowSlack).count(), span.clockBase)) {
        // This gap begins at the window's start, which need not be a sample. It is also kept by
        // path, because judgeWindow needs it at the end of the recording, perhaps many trees
        // later.
        const SampleGap gap{start, span.first, samplesIn(start, span.first, span.step)};
        lateStarts_[path] = gap;
        firstGaps.insert(firstGaps.begin(), gap);
    }
}

template <typename Sample>
std::size_t RecordingGaps::markNode(const std::string& path, qoData<Sample>& node, bool endsRecording) {
    // The finder lives from tree to tree, so the step from one tree's last sample to the next
    // tree's first is judged too.
    SampleGapFinder& finder = finders_[path];
    std::size_t count = 0;
    // The gaps of `gaps` from `known` on are new: logged and kept for the page.
    const auto take = [&](const std::vector<SampleGap>& gaps, std::size_t known) {
        for (std::size_t i = known; i < gaps.size(); ++i) {
            QO_LOG(logging::warning) << "Recording of " << path << ": " << describeSampleGap(gaps[i]) << ".";
            found_.emplace_back(path, gaps[i]);
            ++count;
        }
        return gaps.size() > known;
    };
    for (const auto& chunk : node.chunks) {
        const std::size_t known = chunk->gaps.size();
        for (const Sample& sample : chunk->data) {
            finder.add(sample.timestamp, chunk->gaps);
        }
        // The call to `take` must stand first: behind a `dataloss` that is already true it would
        // be skipped, and the new gaps would be neither logged nor counted.
        chunk->dataloss = take(chunk->gaps, known) || chunk->dataloss;
    }
    if (!node.chunks.empty()) {
        std::vector<SampleGap>& firstGaps = node.chunks.front()->gaps;
        const std::size_t before = firstGaps.size();
        followSpan(path, node, firstGaps);
        node.chunks.front()->dataloss = node.chunks.front()->dataloss || firstGaps.size() > before;
    }
    if (endsRecording) {
        std::vector<SampleGap> last;
        finder.finish(last);
        if (node.chunks.empty()) {
            take(last, 0);
        } else {
            qoDataChunk<Sample>& chunk = *node.chunks.back();
            // Gaps already on the chunk were handled above, so only those appended here are taken
            // as new.
            const std::size_t known = chunk.gaps.size();
            chunk.gaps.insert(chunk.gaps.end(), last.begin(), last.end());
            chunk.dataloss = take(chunk.gaps, known) || chunk.dataloss;
        }
    }
    return count;
}

std::size_t RecordingGaps::judgeWindow(DAQNodeTree& tree, const std::vector<std::string>& paths,
                                       const Window& window) {
    // Kept in a member because describe names it later; 3000000000 ns between the switches give
    // 3.00 s.
    windowSeconds_ = static_cast<double>(window.stopSeen - window.startSeen) * kSecondsPerNanosecond;
    const double slack = std::chrono::duration<double>(kRecordingWindowSlack).count();
    for (const std::string& path : paths) {
        const auto found = spans_.find(path);
        // A path without a span is reported only if it names a sampled stream; other recorded
        // nodes are passed over.
        if (found == spans_.end() && !namesSampledStream(path)) {
            continue;
        }
        if (found == spans_.end() || found->second.count == 0) {
            QO_LOG(logging::warning) << "Recording of " << path << ": no samples in its window of "
                                     << seconds(windowSeconds_) << ".";
            // The empty list of ends tells describe that the stream held no samples.
            shortfalls_.push_back({path, 0.0, {}});
            continue;
        }
        const Span& span = found->second;
        // Each sample covers one step, so a step is added: stamps 100 to 150 with a step of 10
        // hold 60 ticks, not 50. A single sample has step 0 and holds 0 s.
        Shortfall shortfall{path, static_cast<double>(span.last - span.first + span.step) * span.clockBase, {}};
        if (const auto late = lateStarts_.find(path); late != lateStarts_.end()) {
            shortfall.ends.push_back(late->second);
        }
        // What the window holds beyond the stream's samples and its late start lies after its last sample.
        const auto late = static_cast<int64_t>(shortfall.ends.empty() ? 0 : span.first - shortfall.ends.front().before);
        // Signed, because a stream can hold more than the measured window; an unsigned difference
        // would wrap into a huge gap.
        const int64_t afterLast = static_cast<int64_t>(ticks(windowSeconds_, span.clockBase)) -
                                  static_cast<int64_t>(span.last - span.first + span.step) - late;
        if (afterLast > static_cast<int64_t>(ticks(slack, span.clockBase))) {
            // Between the last sample and the first one past the window, as a gap names the samples beside it.
            const uint64_t windowEnd = span.last + static_cast<uint64_t>(afterLast);
            // Take a window of 1000 ticks from 100, a slack of 50, samples from 300 to 890 and a
            // step of 10. The stream holds 600 and starts 200 late, so 200 remain: `windowEnd` is
            // 1090 and the gap runs from 890 to 1100 with 20 samples.
            const SampleGap gap{span.last, windowEnd + span.step, samplesIn(span.last, windowEnd, span.step)};
            shortfall.ends.push_back(gap);
            // The ending tree may lack this stream's node; the gap then reaches only the log and
            // the message.
            const auto node = tree.find(path);
            if (node != tree.end()) {
                if (auto* demod = dynamic_cast<qoData<qoDemodSample>*>(node->second.get()); demod && !demod->chunks.empty()) {
                    demod->chunks.back()->gaps.push_back(gap);
                    demod->chunks.back()->dataloss = true;
                } else if (auto* impedance = dynamic_cast<qoData<CoreImpedanceSample>*>(node->second.get());
                           impedance && !impedance->chunks.empty()) {
                    impedance->chunks.back()->gaps.push_back(gap);
                    impedance->chunks.back()->dataloss = true;
                }
            }
        }
        if (!shortfall.ends.empty()) {
            QO_LOG(logging::warning) << "Recording of " << path << ": holds " << seconds(shortfall.heldSeconds)
                                     << " of its window of " << seconds(windowSeconds_) << ".";
            shortfalls_.push_back(std::move(shortfall));
        }
    }
    // The list is emptied when a recording starts and filled only here, so its size counts this
    // window's shortfalls.
    return shortfalls_.size();
}

// Returns an empty string when there is neither a gap nor a shortfall.
std::string RecordingGaps::describe(const std::string& folderName) const {
    std::string text;
    if (!found_.empty()) {
        text = "The recording " + folderName + " has " +
               (found_.size() == 1 ? std::string("a gap") : std::to_string(found_.size()) + " gaps") +
               " where samples did not reach the web server: ";
        for (std::size_t i = 0; i < std::min(found_.size(), kGapsNamed); ++i) {
            text += (i == 0 ? "" : "; ") + found_[i].first + ": " + describeSampleGap(found_[i].second);
        }
        // With five gaps, three are named and the text goes on with "and 2 more".
        if (found_.size() > kGapsNamed) {
            text += "; and " + std::to_string(found_.size() - kGapsNamed) + " more";
        }
        text += ". The files mark each gap.";
    }
    if (!shortfalls_.empty()) {
        text += (text.empty() ? "" : " ") + std::string("The recording ") + folderName +
                " is shorter than the " + seconds(windowSeconds_) + " it was on: ";
        // Stays false when every listed stream is without samples, as there is then no place in a
        // file to point to.
        bool marked = false;
        for (std::size_t i = 0; i < shortfalls_.size(); ++i) {
            const Shortfall& shortfall = shortfalls_[i];
            text += (i == 0 ? "" : "; ") + shortfall.path;
            if (shortfall.ends.empty()) {
                text += " holds no samples";
                continue;
            }
            marked = true;
            text += " holds " + seconds(shortfall.heldSeconds);
            for (const SampleGap& gap : shortfall.ends) {
                text += ", " + describeSampleGap(gap);
            }
        }
        text += marked ? ". The files mark where." : ".";
    }
    return text;
}

}  // namespace kelvor
