#pragma once

#include "awg/Asm.hpp"
#include "awg/Value.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class Resources;
class Wavetable;

// The one place where asm-list entries are built: instructions with checked registers, labels, runtime
// messages and the node entries of the flow graph. Each entry is stamped with the current source line.
// One per compile, shared by the code generator, the built-ins and the prefetch planner.
class AsmCommands {
public:
    using WarningCallback = std::function<void(const std::string&)>;

    explicit AsmCommands(std::shared_ptr<Wavetable> wavetable);

    void setLineNr(int32_t line) { lineNr_ = line; }
    int32_t lineNr() const { return lineNr_; }
    void setSourceLines(std::vector<std::string> lines) { sourceLines_ = std::move(lines); }
    void setWarningCallback(WarningCallback callback) { warningCallback_ = std::move(callback); }

    // An immediate from a double: rounded down; outside the 32-bit ranges warning 180 and 0x80000000.
    int32_t toInt(double value) const;

    AsmList ADDR(int32_t dest, int32_t src) const;
    AsmList SUBR(int32_t dest, int32_t src) const;
    AsmList ANDR(int32_t dest, int32_t src) const;
    AsmList ORR(int32_t dest, int32_t src) const;
    AsmList SSL(int32_t dest, int32_t src) const;
    AsmList SSR(int32_t dest, int32_t src) const;

    // One entry, or two when the immediate does not fit (lower 12 bits, then the upper-half opcode).
    AsmList ADDI(int32_t dest, int32_t src, double value) const;
    AsmList ADDI(int32_t dest, int32_t src, Value value) const;
    AsmList ANDI(int32_t dest, int32_t src, double value) const;
    AsmList ANDI(int32_t dest, int32_t src, Value value) const;
    AsmList ORI(int32_t dest, int32_t src, double value) const;
    AsmList ORI(int32_t dest, int32_t src, Value value) const;
    AsmList XNORI(int32_t dest, int32_t src, double value) const;

    AsmList END() const;
    AsmList NOP() const;
    AsmList NOPs(int32_t count) const;
    AsmList TRAP() const;
    AsmList WPRF() const;
    AsmList WWVF() const;
    AsmList PRF(int32_t a, int32_t b, int32_t value) const;
    AsmList WVF(int32_t reg, int32_t value) const;
    AsmList WVFI(int32_t reg, int32_t value) const;
    AsmList WTRIG(int32_t a, int32_t b) const;
    AsmList LDIO(int32_t reg) const;
    AsmList LTRIG(int32_t reg) const;
    AsmList LUSER(int32_t reg, int32_t address) const;
    AsmList SDIO(int32_t reg) const;
    AsmList SDI(int32_t reg) const;
    AsmList STRIG(int32_t reg) const;
    AsmList SUSER(int32_t reg, int32_t address) const;
    AsmList BRZ(int32_t reg, const std::string& label, bool flag) const;
    AsmList BRNZ(int32_t reg, const std::string& label, bool flag) const;
    AsmList BRGZ(int32_t reg, const std::string& label, bool flag) const;
    AsmList CWVF(int32_t channelMask, int32_t rate, int32_t playMask, bool noRate, bool aux) const;

    // ":" is appended unless the name ends with it; line 0.
    Asm label(const std::string& name) const;
    // Text "e" or "i" and the message, stamped with the current line.
    Asm runtimeMessage(const std::string& message, bool isError) const;
    // The start of a declared VAR's value in register reg (Asm::startsValue).
    Asm valueStart(int32_t reg) const;

    Asm loadNode(const std::shared_ptr<Resources>& resources) const;
    Asm branchNode(const std::shared_ptr<Resources>& resources) const;
    Asm loopNode(const std::shared_ptr<Resources>& resources) const;
    Asm setVarNode(const std::shared_ptr<Resources>& resources, int32_t reg) const;
    Asm rateNode(const std::shared_ptr<Resources>& resources, int32_t rate) const;
    // Marks the waveform used; WavetableException 205 when it is unknown, 213 when the channel mask's
    // bit count differs from its channels (raw waveforms excepted).
    Asm playNode(const std::shared_ptr<Resources>& resources, const std::string& name, int32_t channelMask, bool now,
                 int32_t playRate, int32_t playMask, bool aux, int32_t indexRegister, int32_t length) const;

private:
    Asm instruction(uint32_t opcode) const;
    Asm nodeEntry(const std::shared_ptr<Resources>& resources, int32_t nodeType) const;
    AsmList registerCommand(uint32_t opcode, int32_t dest, int32_t src) const;
    AsmList immediateCommand(uint32_t opcode, int32_t dest, int32_t src, double value) const;
    Asm singleImmediateCommand(uint32_t opcode, int32_t dest, int32_t src, double value) const;
    AsmList andWideConstant(int32_t dest, int32_t src, uint32_t bits) const;
    AsmList store(int32_t reg, int32_t address, const char* name) const;
    AsmList branch(uint32_t opcode, int32_t reg, const std::string& label, bool flag, const char* name) const;

    WarningCallback warningCallback_;
    std::shared_ptr<Wavetable> wavetable_;
    int32_t lineNr_ = 0;
    std::vector<std::string> sourceLines_;
};

// first with second's entries appended.
AsmList concatAsmLists(AsmList first, AsmList second);

}  // namespace kelvor
