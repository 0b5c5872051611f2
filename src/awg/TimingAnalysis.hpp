#pragma once

#include "awg/Asm.hpp"
#include "awg/CodeGraph.hpp"
#include "awg/ComponentException.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvor {

class TimingAnalysisException : public ComponentException {
public:
    explicit TimingAnalysisException(std::string message = {})
        : ComponentException(std::move(message), "TimingAnalysis Exception") {}
};

// The sum of two delays; the count starts again at 0.
Delay operator+(const Delay& a, const Delay& b);

// Estimates the cycles between the elements of the program-structure graph by simulating the final asm
// list on a model of the sequencer, both ways where a branch cannot be decided. The delays are merged
// into the graph's links. Bounded by a step limit over all paths and a budget per branch position.
class TimingAnalysis {
public:
    static constexpr int32_t registerCount = 16;
    static constexpr int32_t stepLimit = 1000000;
    static constexpr int32_t branchBudgetPerEntry = 1000;

    TimingAnalysis(const AsmList& asmList, CodeGraph& graph);

    // A negative element stands for the graph's first element.
    void run(std::size_t start, Delay delay, int32_t element);

private:
    struct RegisterValue {
        int32_t value;
        bool unknown;
    };
    struct SimulationState {
        std::vector<RegisterValue> registers;
        int32_t prefetchTimer = 0;
        int32_t playTimer = 0;
        int32_t waitTimer = 0;
        bool waitUnknown = false;
        int32_t rate = 0;
        int32_t channels = 1;
    };

    Delay simulate(const Asm& entry);
    std::size_t nextIndex(std::size_t position, const Asm& entry, const Delay& accumulated, int32_t element);
    bool isUndecidableBranch(const Asm& entry) const;
    bool hasPlayed(int32_t element) const;
    std::size_t findLabel(const std::string& name) const;
    RegisterValue& reg(const Asm& entry, int32_t index);

    std::vector<int32_t> branchBudget_;
    std::vector<int32_t> playedElements_;
    SimulationState state_;
    int32_t steps_ = 0;
    // Position of each label ("name:"), the first where a name repeats.
    std::unordered_map<std::string, std::size_t> labels_;
    const AsmList& asmList_;
    CodeGraph& graph_;
};

}  // namespace kelvor
