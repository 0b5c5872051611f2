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
// store, in order ("failed: ..." when it does not compile or does not end), and its asm text for the
// trace. Values are printed signed, as the sequencer's registers hold them.
struct ProgramEffects {
    std::vector<std::string> stores;
    std::string asmText;
};

// The stores of one run of a compiled program, as `programEffects` gives them: a program compiled once can
// run with many inputs.
inline std::vector<std::string> storesOfRun(const CompiledProgram& program,
                                            const std::map<uint32_t, uint32_t>& inputs) {
    // Hand-written programs run a few hundred instructions; this bound only stops an endless loop.
    constexpr int64_t stepLimit = 200'000;
    if (!program.failure.empty()) {
        return {"failed: " + program.failure + "\n" + program.messages};
    }
    const ExecutionResult run = runProgram(program, inputs, stepLimit);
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

inline ProgramEffects programEffects(const std::string& source,
                                     const std::map<uint32_t, uint32_t>& inputs = {}) {
    CompileSession session;
    const CompiledProgram program = compileProgram(source);
    return {storesOfRun(program, inputs), program.asmText};
}

}  // namespace kelvor::testing
