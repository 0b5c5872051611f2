#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafile/NumberedDirectories.hpp"
#include "datafile/PartSeries.hpp"
#include "datafile/ZViewTemplate.hpp"
#include "node/NodeTree.hpp"
#include "node/NodeVisitor.hpp"

namespace kelvor {

// The ZView files of one node path: impedance samples one line each (a new file past kMaxBytes), sweeps
// one header and one line per point each.
class ZViewFile : public PartSeries {
public:
    static constexpr uint64_t kMaxBytes = 209715200;

    ZViewFile(const std::string& nodePath, NumberedDirectories& directories, ZViewTemplate pattern);

    void writeHeader(uint64_t points);
    void writeImpedanceLine(const CoreImpedanceSample& sample);
    void writeSweeperWave(const CoreSweeperWave& wave);
    void rollOverIfFull();

    // Data lines in the current file.
    uint64_t sampleCounter = 0;
    ZViewTemplate fileTemplate;

private:
    void writeText(const std::string& text);
};

// Saves impedance and sweeper nodes as ZView text files, directory/stem_NNN/<node>_FFFFF.txt, from the
// template in the given folder; other node types are passed over. A failed save is undone.
class WriteNodeToZView final : public DAQNodeVisitor {
public:
    WriteNodeToZView(const std::string& directory, const std::string& stem, uint64_t folderCounter,
                     std::string templateFolder);

    // Every node, finishing the folder of each written file.
    uint64_t save(const DAQNodeTree& tree);
    uint64_t saveTree(const DAQNodeTree& tree);
    uint64_t saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths);
    uint64_t savedBytes() const;
    uint64_t getFolderCounter() const { return directories.counter(); }

    void visit(qoData<CoreCounterSample>&) override {}
    void visit(qoData<CoreImpedanceSample>& node) override;
    void visit(qoData<CoreVectorData>&) override {}
    void visit(qoData<CoreAsyncReply>&) override {}
    void visit(qoData<CoreAdvisorWave>&) override {}
    void visit(qoData<CoreSpectrumWave>&) override {}
    void visit(qoData<CoreSweeperWave>& node) override;
    void visit(qoData<qoWaveProperty>&) override {}
    void visit(qoData<qoTreeChanged>&) override {}
    void visit(qoData<qoScopeWave>&) override {}
    void visit(qoData<qoPwaWave>&) override {}
    void visit(qoData<CoreDouble>&) override {}
    void visit(qoData<qoDioSample>&) override {}
    void visit(qoData<qoAuxInSample>&) override {}
    void visit(qoData<qoDemodSample>&) override {}
    void visit(qoData<uint64_t>&) override {}
    void visit(qoData<CoreInteger>&) override {}
    void visit(qoData<std::string>&) override {}
    void visitEmpty() override {}

private:
    template <typename Filter>
    uint64_t saveNodes(const DAQNodeTree& tree, bool finishFolder, const Filter& filter);

    NumberedDirectories directories;
    std::string templateFolder;
    std::map<std::string, std::shared_ptr<ZViewFile>> files;
    // The node being written.
    ZViewFile* current = nullptr;
    bool finishFolder = false;
    bool wrote = false;
};

}  // namespace kelvor
