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

inline ProgramEffects programEffects(const std::string& source, const std::map<uint32_t, uint32_t>& inputs = {}) {
    // Hand-written programs run a few hundred instructions; this bound only stops an endless loop.
    constexpr int64_t stepLimit = 200'000;
    CompileSession session;
    const CompiledProgram program = compileProgram(source);
    ProgramEffects effects{{}, program.asmText};
    if (!program.failure.empty()) {
        effects.stores.push_back("failed: " + program.failure + "\n" + program.messages);
        return effects;
    }
    const ExecutionResult run = runProgram(program, inputs, stepLimit);
    for (const ExecutionEvent& event : visibleEffects(run.events)) {
        if (event.kind != ExecutionEvent::store) {
            continue;
        }
        const std::string value = std::to_string(static_cast<int32_t>(event.value));
        if (event.address == SequencerAddresses::dio) {
            effects.stores.push_back("dio " + value);
        } else if (event.address == SequencerAddresses::id) {
            effects.stores.push_back("id " + value);
        } else {
            effects.stores.push_back("user " + std::to_string(event.address) + " " + value);
        }
    }
    if (!run.finished) {
        effects.stores.push_back("failed: no end: " + run.failure);
    }
    return effects;
}

}  // namespace kelvor::testing
