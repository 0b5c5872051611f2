#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/MATElements.hpp"
#include "node/ChunkHeader.hpp"
#include "node/Data.hpp"

namespace kelvor {

// Holds the MAT element of one value or of one chunk of node data (the layout of its element type).
// The type flag is the node's; only the scope layout reads it.
class MATInterface {
public:
    // The empty array.
    MATInterface();
    explicit MATInterface(uint8_t value);
    explicit MATInterface(uint32_t value);
    explicit MATInterface(uint64_t value);
    explicit MATInterface(double value);
    explicit MATInterface(bool value);
    explicit MATInterface(const std::string& text);
    // The "value" of a vector data record, by its element type code.
    MATInterface(const std::vector<uint8_t>& bytes, uint32_t elementType);

    MATInterface(const qoDataChunk<qoDemodSample>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreImpedanceSample>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<qoAuxInSample>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<qoDioSample>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreDouble>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreInteger>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreCounterSample>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<std::string>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<uint64_t>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreAsyncReply>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreVectorData>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<qoTreeChanged>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<qoWaveProperty>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreAdvisorWave>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreSpectrumWave>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<CoreSweeperWave>& chunk, bool typeFlag);
    // Raises "Not supported scope sample format <n>" for formats other than 16- and 32-bit integers.
    MATInterface(const qoDataChunk<qoScopeWave>& chunk, bool typeFlag);
    MATInterface(const qoDataChunk<qoPwaWave>& chunk, bool typeFlag);

    MATBasePtr getElement() const { return element; }

    MATBasePtr element;
};

// The shape of a sampled chunk: the software trigger's grid when it holds exactly the chunk's samples.
class MATChunkHeaderVisitor : public ChunkHeaderVisitor {
public:
    explicit MATChunkHeaderVisitor(uint64_t count) : sampleCount(count) {}
    void visit(ChunkHeaderSWTrigger& header) override;

    uint64_t sampleCount;
    uint64_t rows = 0;
    uint64_t columns = 0;
};

// The chunk's trigger word and loss flags, and a field "gaps" (rows "before", "after" and "missing") when a
// recording found gaps in its stream; logs the warnings for data loss and bad time stamps.
MATBasePtr createTimeStruct(const DataChunkHeader& chunk, const std::vector<SampleGap>& gaps);

}  // namespace kelvor
