/*
 * Keeps the state of one compile behind the pointer that AWGCompiler holds. The generator,
 * assembler, wavetable and image builder live here beside the source, asm text and messages, so
 * they all last as long as this object. Wave folder and base address are kept for later calls.
 */
#pragma once

#include "awg/AWGAssembler.hpp"
#include "awg/Compiler.hpp"
#include "awg/ElfImageBuilder.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class Wavetable;

namespace impl {

class AWGCompilerImpl {
public:
    AWGCompilerImpl();

    void setBaseAddress(uint32_t address);
    void setWaveFolder(const std::string& folder) { waveFolder_ = folder; }
    void loadWaves(const std::vector<std::string>& names);
    void compileFile(const std::string& path);
    void compileString(const std::string& source);
    void writeToElf(const std::string& path);
    std::string getMessages() const;
    // Refers into this object: a caller that needs the text for longer must copy it.
    const std::string& asmText() const { return asmText_; }

    std::string getArgumentsJson(const std::string& elfPath) const;
    static std::string getVersionJson();
    static std::vector<int32_t> getVersionWords();

private:
    Compiler compiler_;
    std::string sourceFile_;
    std::string source_;
    std::string asmText_;
    std::vector<CompilerMessage> messages_;
    AWGAssembler assembler_;
    std::shared_ptr<Wavetable> wavetable_;
    ElfImageBuilder elf_;
    std::vector<std::string> waveNames_;
    std::string waveFolder_;
    uint32_t baseAddress_ = 0;
};

}  // namespace impl
}  // namespace kelvor
