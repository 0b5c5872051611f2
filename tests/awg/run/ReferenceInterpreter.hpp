#pragma once

#include "ProgramTree.hpp"
#include "SequencerExecutor.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace kelvor::testing {

// Runs a program tree as the language defines it, apart from the compiler: VAR values are 32-bit and
// wrap, CONST and CVAR names are numbers, a VAR declared without a value has none until it is written (a
// program that reads it before is refused), comparisons and logical operators give 0 or 1, a repeat runs
// its count of passes, a switch runs the matching case or the default and nothing after it, user
// functions take their arguments by value, a do-while or goto loop runs its body before its first test.
// Its effects are what visibleEffects shows of a run: DIO writes, user-register writes, each followed by
// the trap that reports it; and a play event for each play of the waveform, whose value is the wave
// memory units it reads (two per sample).
class ReferenceInterpreter {
public:
    // `inputs` are what reads find, as for SequencerExecutor::setInput.
    explicit ReferenceInterpreter(std::map<uint32_t, uint32_t> inputs) : inputs_(std::move(inputs)) {}

    std::vector<ExecutionEvent> run(const Program& program);

private:
    std::map<uint32_t, uint32_t> inputs_;
};

}  // namespace kelvor::testing
