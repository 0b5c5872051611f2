#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "node/NodeTree.hpp"
#include "node/SampleGaps.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

template <typename T>
class qoData;

// The gaps in the sampled streams of one recording (demodulator and impedance samples, whose time stamps
// lie on the grid of their rate): samples that were lost before they reached the web server, when the data
// server dropped events of a client that lagged or the instrument skipped ahead. Fed every tree the
// recording writes, in order; it puts the gaps it finds on the chunks, whose writers mark them in the
// files. Also the samples missing at a recording's ends, lost before the server or in it: its samples must
// fill the window between its two switches, as long as the session saw it on; a recording of a stream that
// falls short of it by more than kRecordingWindowSlack says where, and one without samples says so. Used by
// the save engine's thread alone.
class RecordingGaps {
public:
    // The switches of the next hand-over, before its trees are marked: they open and close the windows.
    void noteTransitions(const std::vector<StreamingTransition>& batch);

    // Looks at the recorded nodes (those listed in `paths`) of the tree about to be written; when the tree
    // ends the recording, a step still waiting for its judgement is judged, and so is the recording against
    // its window. Returns the number of gaps and shortfalls found. The first tree after an end starts the
    // next recording.
    std::size_t mark(DAQNodeTree& tree, const std::vector<std::string>& paths, bool endsRecording);

    // "The recording stream_000 has a gap: /dev8/demods/0/sample: 50 samples missing between ...", and
    // "The recording stream_000 is shorter than the 3.0 s it was on: ..." for the shortfalls.
    std::string describe(const std::string& folderName) const;

private:
    // A recording's switches: the data time stamp and the steady time of its start, the steady time of its
    // stop (0 until it came).
    struct Window {
        uint64_t startStamp = 0;
        int64_t startSeen = 0;
        int64_t stopSeen = 0;
    };
    // What a recorded stream held: its first and last time stamps, its sample count and its shortest step
    // (the grid's interval), with the node's seconds per tick.
    struct Span {
        uint64_t first = 0;
        uint64_t last = 0;
        uint64_t count = 0;
        uint64_t step = 0;
        double clockBase = 0.0;
    };
    // A stream that does not fill its window: the seconds it holds, and the gaps at its ends (none when it
    // holds no sample).
    struct Shortfall {
        std::string path;
        double heldSeconds = 0.0;
        std::vector<SampleGap> ends;
    };

    template <typename Sample>
    std::size_t markNode(const std::string& path, qoData<Sample>& node, bool endsRecording);
    // Follows the stream's samples; a first sample that comes later than the window's start by more than the
    // slack gets the gap in front of it.
    template <typename Sample>
    void followSpan(const std::string& path, const qoData<Sample>& node, std::vector<SampleGap>& firstGaps);
    // Judges each recorded stream of the recording's last tree against the window; the gap after a stream's
    // last sample goes on its last chunk. Returns the number of streams that fall short.
    std::size_t judgeWindow(DAQNodeTree& tree, const std::vector<std::string>& paths, const Window& window);

    std::map<std::string, SampleGapFinder> finders_;
    std::vector<std::pair<std::string, SampleGap>> found_;
    std::map<std::string, Span> spans_;
    // The gap before each stream's first sample, when it came late.
    std::map<std::string, SampleGap> lateStarts_;
    std::deque<Window> windows_;
    std::vector<Shortfall> shortfalls_;
    double windowSeconds_ = 0.0;
    bool ended_ = true;
};

}  // namespace kelvor
