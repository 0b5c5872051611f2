#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvor {

enum NodeType : int32_t {
    NODE_INT32 = 0,
    NODE_INT64 = 1,
    NODE_FLOAT32 = 2,
    NODE_FLOAT64 = 3,
    // An oscillator frequency as a 64-bit frequency word.
    NODE_FREQUENCY = 4,
};

struct NodeEntry {
    int32_t address;
    NodeType type;
    // Written through the direct node-write user registers instead of a trap request.
    bool direct;
};

// Instrument node paths relative to the device ("demods/0/rate") of the quillan target.
using NodeTable = std::map<std::string, NodeEntry>;

NodeTable makeNodeTable();

// The oscillator frequency word of f Hz: (2^48 × f) / 1.8e9, truncated, modulo 2^64.
uint64_t toFrequencyWord(double frequency);

}  // namespace kelvor
