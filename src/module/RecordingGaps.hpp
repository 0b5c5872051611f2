#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "node/NodeTree.hpp"
#include "node/SampleGaps.hpp"

namespace kelvor {

template <typename T>
class qoData;

// The gaps in the sampled streams of one recording (demodulator and impedance samples, whose time stamps
// lie on the grid of their rate): samples that were lost before they reached the web server, when the data
// server dropped events of a client that lagged or the instrument skipped ahead. Fed every tree the
// recording writes, in order; it puts the gaps it finds on the chunks, whose writers mark them in the
// files. Used by the save engine's thread alone.
class RecordingGaps {
public:
    // Looks at the recorded nodes (those listed in `paths`) of the tree about to be written; when the tree
    // ends the recording, a step still waiting for its judgement is judged. Returns the number of gaps
    // found. The first tree after an end starts the next recording.
    std::size_t mark(DAQNodeTree& tree, const std::vector<std::string>& paths, bool endsRecording);

    // "The recording stream_000 has a gap: /dev8/demods/0/sample: 50 samples missing between ...".
    std::string describe(const std::string& folderName) const;

private:
    template <typename Sample>
    std::size_t markNode(const std::string& path, qoData<Sample>& node, bool endsRecording);

    std::map<std::string, SampleGapFinder> finders_;
    std::vector<std::pair<std::string, SampleGap>> found_;
    bool ended_ = true;
};

}  // namespace kelvor
