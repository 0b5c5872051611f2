#pragma once

#include "awg/ComponentException.hpp"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

namespace impl {
class AWGCompilerImpl;
}

class AWGCompilerException : public ComponentException {
public:
    explicit AWGCompilerException(std::string message = {}) : ComponentException(std::move(message), "Compiler Exception") {}
};

// The compiler driver: compiles a sequencer program through code generation and assembly, and writes the
// ELF image. One object serves one compile; the caller holds compileMutex() from construction to the last
// call, since the target, the message table and the parse state are process-wide.
class AWGCompiler {
public:
    AWGCompiler();
    virtual ~AWGCompiler();

    void setBaseAddress(uint32_t address);
    void setTarget(const std::string& name);
    // The folder that every wave file must lie in; wave names outside it are reported as missing.
    void setWaveFolder(const std::string& folder);
    // Registers the wave files of the names, folders and patterns ("*" only) inside the wave folder.
    // Throws AWGCompilerException when a raw file cannot be read or is too large.
    void loadWaves(std::vector<std::string> names);
    // Throws AWGCompilerException (message 82) when the file does not exist.
    void compileFile(const std::string& path);
    // Throws AWGCompilerException "SYNTAX ERROR", "INTERNAL ERROR" or the assembler's text.
    void compileString(const std::string& source);
    // Writes nothing after a reported error; throws AWGCompilerException when there is nothing to write
    // (message 35) or the file cannot be written (message 104).
    void writeToElf(const std::string& path);
    // Every message, one per line, then the assembler's.
    std::string getMessages() const;
    // The asm text of the last compile.
    const std::string& getAsm() const;

private:
    std::shared_ptr<impl::AWGCompilerImpl> impl_;
};

}  // namespace kelvor
