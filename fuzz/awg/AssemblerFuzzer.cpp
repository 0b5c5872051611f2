// Asm texts through both assembler passes; failures are expected, crashes and leaks are not.
#include "awg/AWGAssembler.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::lock_guard<std::mutex> lock(kelvor::compileMutex());
    std::ostringstream output;
    kelvor::setCompilerOutput(&output);
    kelvor::AWGAssembler assembler;
    try {
        assembler.assemble(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const kelvor::AssemblerException&) {
    }
    assembler.printListing(0);
    kelvor::setCompilerOutput(nullptr);
    return 0;
}
