// Program texts through the whole compile (parse, code generation, optimiser, assembler); a program that
// compiles is run on the test executor for a bounded number of steps, which must never meet a word that is
// no instruction or jump out of the program.
#include "CompiledProgram.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/ParseState.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Steps of one run: enough for straight code, bounded for endless loops.
    constexpr int64_t stepLimit = 100'000;
    const std::lock_guard<std::mutex> lock(kelvor::compileMutex());
    std::ostringstream output;
    kelvor::setCompilerOutput(&output);
    kelvor::resetCompileState();
    const kelvor::testing::CompiledProgram program =
        kelvor::testing::compileProgram(std::string(reinterpret_cast<const char*>(data), size));
    // An empty program compiles to no words at all.
    if (program.failure.empty() && !program.words.empty()) {
        const kelvor::testing::ExecutionResult run =
            kelvor::testing::runProgram(program, {{32, 5}, {1, 3}}, stepLimit);
        if (!run.failure.empty()) {
            std::abort();
        }
    }
    kelvor::setCompilerOutput(nullptr);
    return 0;
}
