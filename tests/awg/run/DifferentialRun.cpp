#include "DifferentialRun.hpp"

#include "CompiledProgram.hpp"
#include "ProgramGenerator.hpp"
#include "ReferenceInterpreter.hpp"

#include <map>
#include <sstream>
#include <stdexcept>

namespace kelvor::testing {
namespace {

// Generated programs run a few thousand instructions; this bound only stops a miscompiled endless loop.
constexpr int64_t stepLimit = 2'000'000;

std::string trace(const std::vector<ExecutionEvent>& events) {
    std::string text;
    for (const ExecutionEvent& event : events) {
        text += "  " + event.toString() + "\n";
    }
    return text;
}

}  // namespace

DifferentialOutcome runDifferential(uint32_t seed) {
    const Program tree = generateProgram(seed);
    DifferentialOutcome outcome{tree.source(), {}};
    const std::map<uint32_t, uint32_t> inputs{
        {32, seed % 23}, {0, seed % 5}, {1, 7}, {2, (seed / 7) % 11}, {3, 2}};
    const CompiledProgram program = compileProgram(outcome.source);
    std::ostringstream mismatch;
    if (!program.failure.empty()) {
        mismatch << "compile failed: " << program.failure << "\n" << program.messages;
        outcome.mismatch = mismatch.str();
        return outcome;
    }
    const ExecutionResult run = runProgram(program, inputs, stepLimit);
    const std::vector<ExecutionEvent> compiled = visibleEffects(run.events);
    std::vector<ExecutionEvent> expected;
    try {
        expected = ReferenceInterpreter(inputs).run(tree);
    } catch (const std::logic_error& e) {
        outcome.mismatch = std::string("the interpreter refused the program: ") + e.what();
        return outcome;
    }
    if (!run.finished || compiled != expected) {
        mismatch << (run.finished ? "" : "no end: " + run.failure + "\n") << "executed:\n"
                 << trace(compiled) << "interpreted:\n"
                 << trace(expected) << "asm:\n"
                 << program.asmText;
        outcome.mismatch = mismatch.str();
    }
    return outcome;
}

}  // namespace kelvor::testing
