#pragma once

#include "awg/ComponentException.hpp"
#include "awg/Asm.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

class AsmCommands;
class Cache;
class Resources;
class Wavetable;
struct Node;
struct Waveform;

class PrefetchException : public ComponentException {
public:
    explicit PrefetchException(std::string message = {}) : ComponentException(std::move(message), "Prefetch Exception") {}
};

// The playback configuration of a play; equal when all but `now` are equal. `configuredRate` is the rate
// the configuration plays at (the play's own rate, else the one setRate set before it, -1 for none): a
// setRate between two plays of one configuration changes what the second needs.
struct PlayConfig {
    int32_t channelMask = -1;
    bool now = false;
    int32_t playRate = 0;
    int32_t playMask = 0;
    bool aux = false;
    int32_t configuredRate = -1;

    bool operator==(const PlayConfig& other) const {
        return channelMask == other.channelMask && playRate == other.playRate && playMask == other.playMask &&
               aux == other.aux && configuredRate == other.configuredRate;
    }
    bool undetermined() const {
        const PlayConfig none;
        return channelMask == none.channelMask && playRate == none.playRate && playMask == none.playMask &&
               aux == none.aux;
    }
};

// The waveform prefetch planner: gives every play a load of its waveform into the instrument's waveform
// memory, a memory block, the playback configuration it needs, and inserts the load, configuration and
// play code in front of the flow nodes' entries. Waveforms that all fit are loaded once at the start;
// otherwise each load moves up as far as the free memory allows, and a waveform larger than its block is
// streamed through a double buffer. Breaks the graph's cycles when released.
class Prefetch {
public:
    // The waveform memory in units of waveform bytes, allocated in blocks of `blockGranularity`.
    static constexpr uint32_t memorySize = 131072;
    static constexpr uint32_t blockGranularity = 32;

    Prefetch(std::shared_ptr<Wavetable> wavetable, std::shared_ptr<AsmCommands> asmCommands,
             std::shared_ptr<Resources> resources);
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // A new load node without waveform becomes the root, in the start entry, followed by the first node.
    void setRoot(const std::shared_ptr<Node>& first, Asm& startEntry);
    // Takes the node of deleted code out of the graph.
    void removeNode(const std::shared_ptr<Node>& node);
    // Creates and places the loads, propagates the configuration and assigns memory. Throws
    // PrefetchException (134) when the waveforms do not fit.
    void plan();
    // The list with the node code inserted in front of each node's entry (135 for a node without one).
    // A channel configuration for the whole program takes the place of a removed entry that opens the
    // list.
    AsmList rewrite(AsmList list);
    // The plan, one line per node.
    void print(std::ostream& out, const std::shared_ptr<Node>& node = nullptr, int32_t indent = 0) const;
    const std::shared_ptr<Node>& root() const { return root_; }
    bool uniform() const { return uniform_; }
    bool allResident() const { return allResident_; }

private:
    // Graph operations.
    static void replaceLink(std::shared_ptr<Node> parent, std::shared_ptr<Node> old,
                            std::shared_ptr<Node> replacement);
    // By value: callers pass links that these operations rewrite.
    static void insertBefore(std::shared_ptr<Node> x, std::shared_ptr<Node> inserted);
    void linkParents(const std::shared_ptr<Node>& start);

    // The most recently pushed node of the work stack that is not empty; empty when none is left.
    std::shared_ptr<Node> takeWork();

    // Planning passes.
    void createLoads();
    void addLoad(const std::shared_ptr<Node>& play);
    void checkConfig(const Node& play);
    // The nodes to visit next, in the order they are pushed.
    std::vector<std::shared_ptr<Node>> simplifyBranch(const std::shared_ptr<Node>& branch);
    // A loop whose body holds the visited node, and the loops around it.
    struct EnclosingLoop {
        std::shared_ptr<Node> loop;
        std::shared_ptr<const EnclosingLoop> outer;
    };
    // Every loop around a SETVAR sets its register again at the start of its body, innermost first.
    void replicateSetvar(const Node& setvar, const EnclosingLoop* loops);
    void countPaths();
    void preloadAll();
    // Placement of loads when the waveforms do not all fit (PrefetchPlace.cpp).
    void placeLoads(const std::shared_ptr<Node>& start);
    // Moves b (whose parent is a) in front of a; 134 with 137 when b does not follow a. By value: the
    // callers' links change on the way.
    void swapWithParent(std::shared_ptr<Node> a, std::shared_ptr<Node> b);
    static bool sameLoad(const Node& x, const Node& y);
    static void unlinkLoad(const std::shared_ptr<Node>& load);
    void assignMemory(const std::shared_ptr<Node>& start, const std::shared_ptr<Cache>& memory);

    // Configuration and code.
    PlayConfig propagateConfig(const std::shared_ptr<Node>& start);
    bool needsConfig(const Node& play) const;
    void emitCode(AsmList& list);
    AsmList loadCode(Node& load);
    // The image position of the first unit that a load fetches.
    static uint32_t firstSource(const Node& load);
    AsmList playCode(Node& play);
    // The double-buffer loop of a play whose waveform is larger than its block.
    AsmList emitStreamingPlay(Node& play);

    std::shared_ptr<Wavetable> wavetable_;
    std::shared_ptr<AsmCommands> asmCommands_;
    std::shared_ptr<Resources> resources_;
    std::shared_ptr<Node> root_;
    std::shared_ptr<Cache> memory_;
    // Largest number of alternative paths seen.
    int32_t paths_ = 1;
    std::deque<std::shared_ptr<Node>> work_;
    // Distinct played waveforms in the order of their first play.
    std::vector<std::shared_ptr<Waveform>> waveforms_;
    bool allResident_ = false;
    PlayConfig uniformConfig_;
    // Every play has the same configuration, so it is set once at the start.
    bool uniform_ = false;
    // A rate node changes the rate between plays, so one configuration at the start cannot serve them.
    bool rateChanges_ = false;
    // Every play has the configuration of the first but for the rate, and none a rate of its own.
    bool oneShape_ = true;
    // Rates change and the plays share one shape: the start and each rate node configure, no play does, so
    // every play plays at the rate last set on its path through any branches and loops.
    bool configuresAtRates_ = false;
    // A branch or loop ends at another rate than it began with, so what follows plays at a rate that
    // depends on the path: only a configuration at the rates serves that.
    bool pathDependentRate_ = false;
};

PlayConfig playConfig(const Node& node);
void setPlayConfig(Node& node, const PlayConfig& config);

}  // namespace kelvor
