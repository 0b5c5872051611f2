#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "datafile/CSVFile.hpp"
#include "datafile/CSVLine.hpp"
#include "node/NodeVisitor.hpp"
#include "node/SampleGaps.hpp"

namespace kelvor {

class qoNode;

// Writes one node into its CSV file (and its structure.xml entry when the save finishes the folder). A gap
// that a recording found in a chunk's stream is a line "# gap: ..." before the first row after it.
class WriteNodeToXML : public DAQNodeVisitor {
public:
    WriteNodeToXML(std::string nodePath, std::shared_ptr<CSVFile> file, bool finishDirectory);

    // Returns the file's directory counter after the node. The file is closed also on error.
    uint64_t writeNode(qoNode& node);

    void visit(qoData<CoreCounterSample>& node) override;
    void visit(qoData<CoreImpedanceSample>& node) override;
    void visit(qoData<CoreVectorData>& node) override;
    void visit(qoData<CoreAsyncReply>& node) override;
    void visit(qoData<CoreAdvisorWave>& node) override;
    void visit(qoData<CoreSpectrumWave>& node) override;
    void visit(qoData<CoreSweeperWave>& node) override;
    void visit(qoData<qoWaveProperty>& node) override;
    void visit(qoData<qoTreeChanged>& node) override;
    void visit(qoData<qoScopeWave>& node) override;
    void visit(qoData<qoPwaWave>& node) override;
    void visit(qoData<CoreDouble>& node) override;
    void visit(qoData<qoDioSample>& node) override;
    void visit(qoData<qoAuxInSample>& node) override;
    void visit(qoData<qoDemodSample>& node) override;
    void visit(qoData<uint64_t>& node) override;
    void visit(qoData<CoreInteger>& node) override;
    void visit(qoData<std::string>& node) override;
    void visitEmpty() override {}

private:
    template <typename T>
    void writeChunks(const qoData<T>& node);
    // The element's row, after the lines of the gaps that end at it.
    template <typename T>
    void writeElement(const T& element, bool typeFlag, std::span<const SampleGap> gaps);
    void appendGapLines(CSVLine& cells, std::span<const SampleGap> gaps);
    template <typename T>
    void addStructureEntry(bool typeFlag);

    std::string nodePath;
    std::shared_ptr<CSVFile> file;
    uint64_t result = 0;
    bool finishDirectory;
    std::string line;
};

}  // namespace kelvor
