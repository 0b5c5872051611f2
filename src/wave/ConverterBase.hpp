#pragma once

#include "base/PathSignalPair.hpp"
#include "node/NodeVisitor.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class DataProcessorBase;
class SignalProps;

// Which part of a node a wave shows and how: read from the session's signal properties of the wave's
// signal. A converter is built on the stack for one accept and pushes into a processor it does not own.
class ConverterBase : public DAQNodeVisitor {
public:
    ConverterBase(const PathSignalPair& pair, SignalProps& props);
    ConverterBase(uint64_t index, DataProcessorBase* target) : signalIndex(index), processor(target) {}

    uint64_t signalIndex = 0;
    std::string variable;
    int32_t sweeperReferenceType = 0;
    bool bw = false;
    bool power = false;
    DataProcessorBase* processor = nullptr;

protected:
    ~ConverterBase() = default;
};

}  // namespace kelvor
