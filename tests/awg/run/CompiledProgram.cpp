#include "CompiledProgram.hpp"

#include "awg/AWGAssembler.hpp"
#include "awg/AWGCompiler.hpp"

namespace kelvor::testing {

CompiledProgram compileProgram(const std::string& source) {
    CompiledProgram program;
    AWGCompiler compiler;
    try {
        compiler.compileString(source);
        program.asmText = compiler.getAsm();
        AWGAssembler assembler;
        assembler.assemble(program.asmText);
        program.words = assembler.getWords();
    } catch (const std::exception& e) {
        program.failure = e.what();
    }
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
