#pragma once

#include "SequencerExecutor.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvor::testing {

// A program compiled as the AWG module compiles it: its messages, asm text and the words of the image it
// wrote.
struct CompiledProgram {
    std::string failure;  // the compile's exception text, empty on success
    std::string messages;
    std::string asmText;
    std::vector<uint32_t> words;
};

// The caller holds compileMutex().
CompiledProgram compileProgram(const std::string& source);

// Runs the words with `inputs` as the values "ld" reads (the DIO input at 32, user registers 0 to 15).
ExecutionResult runProgram(const CompiledProgram& program, const std::map<uint32_t, uint32_t>& inputs,
                           int64_t stepLimit);

}  // namespace kelvor::testing
