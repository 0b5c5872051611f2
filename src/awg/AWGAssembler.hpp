#pragma once

#include "awg/ComponentException.hpp"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

namespace impl {
class AWGAssemblerImpl;
}

class AssemblerException : public ComponentException {
public:
    explicit AssemblerException(std::string message = {}) : ComponentException(std::move(message), "Assembler Exception") {}
};

// Turns the code generator's asm text (one instruction or label per line) into sequencer words.
// One assembler per compile; the caller holds compileMutex().
class AWGAssembler {
public:
    AWGAssembler();
    ~AWGAssembler();
    AWGAssembler(const AWGAssembler&) = delete;
    AWGAssembler& operator=(const AWGAssembler&) = delete;

    // Throws AssemblerException "SYNTAX ERROR" after collecting every problem of the text.
    void assemble(const std::string& asmText);
    const std::vector<uint32_t>& getWords() const;
    // "Assembler Error (line: N): text\n" per operand error.
    std::string getMessages() const;
    // Writes labels and words with their source lines to compilerOutput().
    void printListing(uint32_t startAddress) const;

private:
    std::unique_ptr<impl::AWGAssemblerImpl> impl_;
};

}  // namespace kelvor
