#pragma once

#include "awg/ComponentException.hpp"
#include "awg/Asm.hpp"

#include <memory>
#include <string>

namespace kelvor {

class AsmCommands;
class Resources;
class Wavetable;
struct Node;

class PrefetchException : public ComponentException {
public:
    explicit PrefetchException(std::string message = {}) : ComponentException(std::move(message), "Prefetch Exception") {}
};

// The waveform prefetch planner, as far as a program without plays needs it: the root load node of the
// flow graph, the removal of nodes of unreachable code, and the code emission that configures playback
// at the start. Waveform placement comes with the play built-ins. Breaks the graph's cycles when released.
class Prefetch {
public:
    Prefetch(std::shared_ptr<Wavetable> wavetable, std::shared_ptr<AsmCommands> asmCommands,
             std::shared_ptr<Resources> resources);
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // A new load node without waveform becomes the root, in the start entry, followed by the first node.
    void setRoot(const std::shared_ptr<Node>& first, Asm& startEntry);
    void removeNode(const std::shared_ptr<Node>& node);
    // Places the loads; a graph without plays has none to place.
    void plan();
    // The list with the node code inserted in front of each node's entry.
    AsmList rewrite(AsmList list);
    const std::shared_ptr<Node>& root() const { return root_; }

private:
    void emitCode(AsmList& list, const std::shared_ptr<Node>& node);

    std::shared_ptr<Wavetable> wavetable_;
    std::shared_ptr<AsmCommands> asmCommands_;
    std::shared_ptr<Resources> resources_;
    std::shared_ptr<Node> root_;
    // Every play uses the same configuration, so none is needed at the start.
    bool uniform_ = false;
};

}  // namespace kelvor
