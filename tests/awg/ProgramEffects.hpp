#pragma once

#include "AwgTestSupport.hpp"
#include "run/CompiledProgram.hpp"
#include "run/SequencerExecutor.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvor::testing {

// What a program shows when its written image runs on the executor: "dio V", "id V" and "user R V" for each
// store, in order ("failed: ..." when it does not compile or does not end); what its plays read from wave
// memory, "N from S" for N units read from image position S on ("N from nowhere" for memory no prefetch
// filled), consecutive positions joined; the rate of each play ("play at rate R"); and its asm text for the
// trace. Values are printed signed, as the sequencer's registers hold them.
struct ProgramEffects {
    std::vector<std::string> stores;
    std::vector<std::string> played;
    std::vector<std::string> rates;
    std::string asmText;
};

// The rate each play of a run plays at: the rate field of the configuration last written before it.
inline std::vector<std::string> playRates(const std::vector<ExecutionEvent>& events) {
    uint32_t configuration = 0;
    std::vector<std::string> rates;
    for (const ExecutionEvent& event : events) {
        if (event.kind == ExecutionEvent::configure) {
            configuration = event.value;
        } else if (event.kind == ExecutionEvent::play) {
            rates.push_back("play at rate " + std::to_string((configuration >> 2) & 15));
        }
    }
    return rates;
}

inline std::vector<std::string> playedText(const std::vector<PlayedSpan>& spans) {
    std::vector<std::string> played;
    for (const PlayedSpan& span : spans) {
        played.push_back(std::to_string(span.length) + " from " +
                         (span.source < 0 ? std::string("nowhere") : std::to_string(span.source)));
    }
    return played;
}

// The stores of one run of a compiled program, as `programEffects` gives them: a program compiled once can
// run with many inputs.
inline std::vector<std::string> storesOfRun(const CompiledProgram& program, const ExecutionResult& run) {
    if (!program.failure.empty()) {
        return {"failed: " + program.failure + "\n" + program.messages};
    }
    std::vector<std::string> stores;
    for (const ExecutionEvent& event : visibleEffects(run.events)) {
        if (event.kind != ExecutionEvent::store) {
            continue;
        }
        const std::string value = std::to_string(static_cast<int32_t>(event.value));
        if (event.address == SequencerAddresses::dio) {
            stores.push_back("dio " + value);
        } else if (event.address == SequencerAddresses::id) {
            stores.push_back("id " + value);
        } else {
            stores.push_back("user " + std::to_string(event.address) + " " + value);
        }
    }
    if (!run.finished) {
        stores.push_back("failed: no end: " + run.failure);
    }
    return stores;
}

// Hand-written programs run a few hundred instructions, or some thousands with a waveform streamed through
// the double buffer; this bound only stops an endless loop.
inline ExecutionResult runHandWritten(const CompiledProgram& program,
                                      const std::map<uint32_t, uint32_t>& inputs) {
    constexpr int64_t stepLimit = 200'000;
    return program.failure.empty() ? runProgram(program, inputs, stepLimit) : ExecutionResult{};
}

inline std::vector<std::string> storesOfRun(const CompiledProgram& program,
                                            const std::map<uint32_t, uint32_t>& inputs) {
    return storesOfRun(program, runHandWritten(program, inputs));
}

inline ProgramEffects programEffects(const std::string& source,
                                     const std::map<uint32_t, uint32_t>& inputs = {}) {
    CompileSession session;
    const CompiledProgram program = compileProgram(source);
    const ExecutionResult run = runHandWritten(program, inputs);
    return {storesOfRun(program, run), playedText(run.played), playRates(run.events), program.asmText};
}

}  // namespace kelvor::testing
