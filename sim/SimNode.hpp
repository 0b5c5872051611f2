#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// What a node of the simulated instrument holds and how it reaches a client.
enum class SimNodeKind {
    doubleValue,   // a setting or reading of one double
    integerValue,  // a setting or reading of one signed 64-bit integer
    bytesValue,    // a byte array (text)
    demodSample,   // demodulator output stream
    auxinSample,   // auxiliary input stream
    dioSample,     // digital I/O stream
    scopeWave,     // scope shots
    pwaWave,       // periodic waveform analyser histograms
    impedanceSample,
    vector,       // written and streamed in blocks
    treeChanged,  // changes of the node tree
};

// True for the kinds that are produced by the instrument and streamed to subscribers.
bool isStreamKind(SimNodeKind kind);

struct SimNode {
    std::string path;  // lower case, absolute
    SimNodeKind kind = SimNodeKind::doubleValue;
    bool writable = false;
    double doubleValue = 0.0;
    std::int64_t integerValue = 0;
    std::string bytes;  // bytesValue; also the element bytes of a vector
    std::uint8_t vectorElementType = 0;
    std::optional<double> minimum;  // clamps of numeric settings
    std::optional<double> maximum;
    std::uint64_t timestamp = 0;    // device time of the last change
    std::uint32_t subscribers = 0;  // sessions subscribed to this node

    // The value of a numeric node as double / integer (an integer setting rounds).
    double asDouble() const;
    std::int64_t asInteger() const;
};

// A knob of the simulation beside the instrument's own nodes: any client may write it, within
// [minimum, maximum]; a double or integer node holding `initial`.
SimNode simSetting(const std::string& path, SimNodeKind kind, double minimum, double maximum,
                   double initial = 0.0);

}  // namespace kelvor
