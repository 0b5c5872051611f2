/*
 * Writes impedance samples and sweeps as text by filling in a template's placeholders. The three
 * public save calls differ only in their filter and in whether they finish the folder; all run
 * through saveNodes(), which looks up or creates the ZViewFile of a path, sets `current` to it and
 * lets the node call back the matching visit(). A visit therefore relies on `current` and
 * `finishFolder` being set first. The files stay in the map between saves, so their counters run
 * on until a save finishes the folder. An exception undoes the whole save, not just the node that
 * failed.
 */
#include "datafile/WriteNodeToZView.hpp"

#include <algorithm>
#include <cstdio>

#include <boost/algorithm/string/replace.hpp>

#include "datafile/NodeValues.hpp"
#include "datafile/SaveFilter.hpp"
#include "node/Data.hpp"

namespace kelvor {

namespace {

// Six decimals and an exponent: 1000 becomes "1.000000e+03". The longest finite double needs 14
// characters, well within the buffer.
std::string scientific(double value) {
    char text[40];
    std::snprintf(text, sizeof(text), "%e", value);
    return text;
}

struct LineValues {
    double frequency, phase, real, imag, param0, param1, drive, bias;
};

// Each placeholder may occur several times or not at all, and unknown ones stay as they are. The
// order of the replacements does not matter, because the inserted numbers never contain a
// placeholder.
std::string dataLine(const std::string& pattern, const LineValues& v, uint64_t timeSec, uint64_t counter) {
    std::string text = pattern;
    boost::algorithm::replace_all(text, "${frequency}", scientific(v.frequency));
    boost::algorithm::replace_all(text, "${phase}", scientific(v.phase));
    boost::algorithm::replace_all(text, "${real}", scientific(v.real));
    boost::algorithm::replace_all(text, "${imag}", scientific(v.imag));
    boost::algorithm::replace_all(text, "${time_sec}", scientific(static_cast<double>(timeSec)));
    boost::algorithm::replace_all(text, "${param0}", scientific(v.param0));
    boost::algorithm::replace_all(text, "${param1}", scientific(v.param1));
    boost::algorithm::replace_all(text, "${drive}", scientific(v.drive));
    boost::algorithm::replace_all(text, "${bias}", scientific(v.bias));
    boost::algorithm::replace_all(text, "${counter}", std::to_string(counter));
    return text;
}

}  // namespace

// ---- ZViewFile

ZViewFile::ZViewFile(const std::string& nodePath, NumberedDirectories& folders, ZViewTemplate pattern)
    : PartSeries(nodePath, "txt", folders), fileTemplate(std::move(pattern)) {}

void ZViewFile::writeText(const std::string& text) {
    stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    noteSize();
}

void ZViewFile::writeHeader(uint64_t points) {
    const std::string text = fileTemplate.headerFor(points, localTimeNow());
    writeText(text);
    lines += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Tested before a line is written, so a file can end somewhat past the limit but a line is not
// split between two files.
void ZViewFile::rollOverIfFull() {
    if (currentBytes > kMaxBytes) {
        rollOver();
        sampleCounter = 0;
    }
}

void ZViewFile::writeImpedanceLine(const CoreImpedanceSample& s) {
    writeText(dataLine(fileTemplate.line,
                       {s.frequency, s.phase, s.realz, s.imagz, s.param0, s.param1, s.drive, s.bias},
                       sampleCounter, sampleCounter));
    ++lines;
    ++sampleCounter;
}

void ZViewFile::writeSweeperWave(const CoreSweeperWave& wave) {
    const auto& frequency = wave.getSignal("frequency");
    const auto& phase = wave.getSignal("phase");
    const auto& realz = wave.getSignal("realz");
    const auto& imagz = wave.getSignal("imagz");
    const auto& param0 = wave.getSignal("param0");
    const auto& param1 = wave.getSignal("param1");
    const auto& drive = wave.getSignal("drive");
    const auto& bias = wave.getSignal("bias");
    // The frequency signal sets the number of lines, and shorter signals are filled up with NaN.
    // With 3 frequencies and 2 phases, the third line has "nan" as its phase.
    auto at = [](const std::vector<double>& values, std::size_t i) {
        return i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
    };
    // The whole sweep is gathered first and written at once. ${counter} gets the index within this
    // wave, from 0, while `sampleCounter` runs on from wave to wave.
    std::string text;
    for (std::size_t i = 0; i < frequency.size(); ++i) {
        text += dataLine(fileTemplate.line,
                         {frequency[i], at(phase, i), at(realz, i), at(imagz, i), at(param0, i),
                          at(param1, i), at(drive, i), at(bias, i)},
                         sampleCounter, i);
        ++lines;
        ++sampleCounter;
    }
    writeText(text);
}

// ---- WriteNodeToZView

WriteNodeToZView::WriteNodeToZView(const std::string& directory, const std::string& stem,
                                   uint64_t folderCounter, std::string folder)
    : directories(directory, stem, folderCounter), templateFolder(std::move(folder)) {}

uint64_t WriteNodeToZView::save(const DAQNodeTree& tree) {
    return saveNodes(tree, true, SaveUnfiltered{});
}

// Without the stop flag the folder is not finished and the folder counter is not moved on.
uint64_t WriteNodeToZView::saveTree(const DAQNodeTree& tree) {
    return saveNodes(tree, tree.stopFlag, SaveUnfiltered{});
}

uint64_t WriteNodeToZView::saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
    return saveNodes(tree, false, SaveFiltered{paths});
}

uint64_t WriteNodeToZView::savedBytes() const {
    uint64_t total = 0;
    for (const auto& [path, file] : files) {
        total += file->folderBytes();
    }
    return total;
}

void WriteNodeToZView::visit(qoData<CoreImpedanceSample>& node) {
    current->folderCounter = directories.ensure();
    for (const auto& chunk : node.chunks) {
        if (chunk->data.empty()) {
            continue;
        }
        current->openPart();
        for (const CoreImpedanceSample& sample : chunk->data) {
            // Rolling over comes before the header test, so that the first sample of a new file
            // finds the header written.
            current->rollOverIfFull();
            if (current->lines == 0) {
                // The number of points is given as 0, since samples arrive one by one over chunks
                // and saves and their total is not known here.
                current->writeHeader(0);
                // The header counts one line more, so a header-less template is not repeated.
                ++current->lines;
            }
            current->writeImpedanceLine(sample);
        }
    }
    if (finishFolder) {
        current->finishFolder();
        // Numbering starts again with the next folder; a save that leaves the folder unfinished
        // carries the count on.
        current->sampleCounter = 0;
    }
    wrote = true;
}

void WriteNodeToZView::visit(qoData<CoreSweeperWave>& node) {
    current->folderCounter = directories.ensure();
    for (const auto& chunk : node.chunks) {
        if (chunk->data.empty()) {
            continue;
        }
        current->openPart();
        for (const CoreSweeperWave& wave : chunk->data) {
            // Each wave brings its own header with its own point count, so one file can hold
            // several sweeps. The size limit is not tested here, so no sweep is divided between
            // files.
            current->writeHeader(wave.samplecount);
            current->writeSweeperWave(wave);
        }
    }
    if (finishFolder) {
        current->finishFolder();
        current->sampleCounter = 0;
    }
    wrote = true;
}

template <typename Filter>
uint64_t WriteNodeToZView::saveNodes(const DAQNodeTree& tree, bool finish, const Filter& filter) {
    directories.checkNames();
    finishFolder = finish;
    wrote = false;
    // Taken before a visit can call ensure(), so that a failed save can put the folder state back.
    const uint64_t startCounter = directories.counter();
    const bool startReady = directories.ready();
    std::vector<std::pair<ZViewFile*, PartSeries::Mark>> marks;
    std::vector<std::pair<ZViewFile*, uint64_t>> sampleCounters;
    std::vector<std::string> created;
    try {
        for (const auto& [path, node] : tree) {
            auto found = files.find(path);
            if (!filter.includes(path)) {
                if (found != files.end()) {
                    // A path left out of this save has its file forget its bytes, as savedBytes()
                    // adds up the files of all known paths.
                    found->second->forgetBytes();
                }
                continue;
            }
            if (found == files.end()) {
                // The template is read once for each new path and kept with its file, so a changed
                // template reaches only paths first saved later.
                found = files
                            .emplace(path, std::make_shared<ZViewFile>(path, directories,
                                                                       ZViewTemplate::load(templateFolder)))
                            .first;
                created.push_back(path);
            }
            current = found->second.get();
            current->folderCounter = directories.counter();
            // The state is noted before the node writes anything, which is what makes the undo
            // below possible.
            marks.emplace_back(current, current->mark());
            sampleCounters.emplace_back(current, current->sampleCounter);
            try {
                node->accept(*this);
            } catch (...) {
                // The part is closed before the outer handler rolls the file back.
                current->closePart();
                throw;
            }
            current->closePart();
        }
    } catch (...) {
        // Undoes the nodes in reverse, latest first. This covers nodes that had already been
        // written in full.
        for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
            it->first->rollBack(it->second);
        }
        for (const auto& [file, counter] : sampleCounters) {
            file->sampleCounter = counter;
        }
        // Only now may the new files go: `marks` and `sampleCounters` hold plain pointers into the
        // map, used in the loops above.
        for (const std::string& path : created) {
            files.erase(path);
        }
        directories.restore(startCounter, startReady);
        current = nullptr;
        throw;
    }
    current = nullptr;
    // Only impedance and sweeper nodes write; a save without them keeps the counter.
    if (wrote && finishFolder) {
        directories.moveTo(directories.counter() + 1);
    }
    return directories.counter();
}

}  // namespace kelvor
