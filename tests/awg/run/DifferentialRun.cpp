/*
 * Checks the compiler by running each generated program twice: as compiled words on the executor
 * and as a syntax tree in the reference interpreter. Both runs get the same inputs, and their
 * visible effects and plays must agree. On a difference the outcome holds both traces and the asm
 * text.
 */
#include "DifferentialRun.hpp"

#include "CompiledProgram.hpp"
#include "ProgramGenerator.hpp"
#include "ReferenceInterpreter.hpp"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

std::string played(const std::vector<PlayedSpan>& spans) {
    std::ostringstream text;
    for (const PlayedSpan& span : spans) {
        text << "  played " << span << "\n";
    }
    return text.str();
}

}  // namespace

DifferentialOutcome runDifferential(uint32_t seed) {
    const Program tree = generateProgram(seed);
    DifferentialOutcome outcome{tree.source(), {}};
    // The inputs follow from the seed, so a failure can be repeated from the seed alone: seed 100
    // gives 8 at address 32, then 0, 7, 3 and 2 in registers 0 to 3.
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
    // Every play reads the whole waveform from where the image holds it, wherever it stands.
    std::vector<PlayedSpan> expectedPlays;
    // The interpreter does not know where the image holds the wave, so the first play sets the
    // expected place; the later ones must start there too and have the expected length.
    const int64_t waveOffset = run.played.empty() ? 0 : run.played.front().source;
    for (const ExecutionEvent& event : expected) {
        if (event.kind == ExecutionEvent::play) {
            expectedPlays.push_back({waveOffset, static_cast<int64_t>(event.value)});
        }
    }
    // Plays are compared as spans through expectedPlays, so they must not stay among the other
    // events.
    std::erase_if(expected, [](const ExecutionEvent& event) { return event.kind == ExecutionEvent::play; });
    if (!run.finished || compiled != expected || run.played != expectedPlays) {
        mismatch << (run.finished ? "" : "no end: " + run.failure + "\n") << "executed:\n"
                 << trace(compiled) << played(run.played) << "interpreted:\n"
                 << trace(expected) << played(expectedPlays) << "asm:\n"
                 << program.asmText;
        outcome.mismatch = mismatch.str();
    }
    return outcome;
}

}  // namespace kelvor::testing
