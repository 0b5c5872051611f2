/*
 * Compiles a source text to a temporary image, reads the instruction words back from that file and
 * runs them on the executor. Reading the written file means the run also covers the writing of the
 * image. Compile errors are returned as text in the result, not thrown.
 */
#include "CompiledProgram.hpp"

#include "ElfCode.hpp"
#include "awg/AWGCompiler.hpp"

#include <unistd.h>

#include <filesystem>

namespace kelvor::testing {

CompiledProgram compileProgram(const std::string& source) {
    CompiledProgram program;
    // One compile at a time in a process (the caller holds the compile mutex): one image name per process.
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / ("kelvor-awg-run-" + std::to_string(::getpid()) + ".elf");
    // Removes a leftover of an earlier run, so that the check for the file below proves that this
    // compile wrote it.
    std::filesystem::remove(image);
    AWGCompiler compiler;
    try {
        compiler.compileString(source);
        program.asmText = compiler.getAsm();
        compiler.writeToElf(image.string());
        if (!std::filesystem::exists(image)) {
            program.failure = "no image written";
        } else {
            program.words = readCodeWords(image.string());
        }
    } catch (const std::exception& e) {
        program.failure = e.what();
    }
    std::filesystem::remove(image);
    program.messages = compiler.getMessages();
    return program;
}

ExecutionResult runProgram(const CompiledProgram& program, const std::map<uint32_t, uint32_t>& inputs,
                           int64_t stepLimit) {
    SequencerExecutor executor(program.words);
    for (const auto& [address, value] : inputs) {
        executor.setInput(address, value);
    }
    return executor.run(stepLimit);
}

}  // namespace kelvor::testing
