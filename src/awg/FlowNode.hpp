#pragma once

#include "awg/WaveMemoryCache.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

struct Waveform;

// A node of the program-flow graph that the waveform prefetch planner works on. Nodes are made by the
// node entries of AsmCommands and linked by the code generator; the planner owns the graph and breaks its
// cycles (parent and load links) when it is released.
struct Node {
    enum Type : int32_t { LOAD = 1, PLAY = 2, BRANCH = 4, LOOP = 8, SETVAR = 16, RATE = 32 };

    explicit Node(int32_t nodeType) : type(nodeType) {}

    int32_t type;
    // The playback configuration of a play.
    int32_t channelMask = -1;
    bool now = false;
    int32_t playRate = 0;
    int32_t playMask = 0;
    bool aux = false;

    int32_t sourceRegister = -1;
    int32_t addressRegister = -1;
    int32_t indexRegister = -1;
    int32_t length = 0;
    // The id of the asm entry in front of which the node's code goes; 0 for none.
    int32_t asmId = 0;
    // A loop's first entry: code in front of it runs once, ahead of the loop (its marker, `asmId`, heads
    // the body).
    int32_t startAsmId = 0;
    std::shared_ptr<Node> load;
    std::vector<std::shared_ptr<Node>> plays;
    std::shared_ptr<Node> next;
    std::vector<std::shared_ptr<Node>> children;
    std::shared_ptr<Node> body;
    std::shared_ptr<Node> parent;
    std::shared_ptr<Waveform> waveform;
    // The memory block of a load.
    Cache::Block block;
    int32_t releaseMode = 3;
    int32_t freeMemory = 0;
    int32_t paths = 1;
    int32_t splitIndex = 1;
    int32_t splitCount = 1;
    int32_t rate = -1;
    // Of a node that is no play: the rate of the playback configuration in effect after it (-1 none).
    int32_t configuredRate = -1;
    // A loop that a program label heads: what follows the label in its statement lists is its body,
    // which a goto may run again.
    bool labelRegion = false;
};

// The number of set bits: the channel count of a channel mask.
int32_t countSetBits(uint32_t word);

}  // namespace kelvor
