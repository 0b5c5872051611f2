#include "module/RecordingGaps.hpp"

#include <algorithm>

#include "base/Logging.hpp"
#include "node/Data.hpp"

namespace kelvor {

namespace {

// Gaps the page's message names one by one; the files hold them all.
constexpr std::size_t kGapsNamed = 3;

}  // namespace

std::size_t RecordingGaps::mark(DAQNodeTree& tree, const std::vector<std::string>& paths,
                                bool endsRecording) {
    if (ended_) {
        finders_.clear();
        found_.clear();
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
    ended_ = endsRecording;
    return count;
}

template <typename Sample>
std::size_t RecordingGaps::markNode(const std::string& path, qoData<Sample>& node, bool endsRecording) {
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
        chunk->dataloss = take(chunk->gaps, known) || chunk->dataloss;
    }
    if (endsRecording) {
        std::vector<SampleGap> last;
        finder.finish(last);
        if (node.chunks.empty()) {
            take(last, 0);
        } else {
            qoDataChunk<Sample>& chunk = *node.chunks.back();
            const std::size_t known = chunk.gaps.size();
            chunk.gaps.insert(chunk.gaps.end(), last.begin(), last.end());
            chunk.dataloss = take(chunk.gaps, known) || chunk.dataloss;
        }
    }
    return count;
}

std::string RecordingGaps::describe(const std::string& folderName) const {
    if (found_.empty()) {
        return {};
    }
    std::string text = "The recording " + folderName + " has " +
                       (found_.size() == 1 ? std::string("a gap") : std::to_string(found_.size()) + " gaps") +
                       " where samples did not reach the web server: ";
    for (std::size_t i = 0; i < std::min(found_.size(), kGapsNamed); ++i) {
        text += (i == 0 ? "" : "; ") + found_[i].first + ": " + describeSampleGap(found_[i].second);
    }
    if (found_.size() > kGapsNamed) {
        text += "; and " + std::to_string(found_.size() - kGapsNamed) + " more";
    }
    return text + ". The files mark each gap.";
}

}  // namespace kelvor
