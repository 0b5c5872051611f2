#pragma once

#include "awg/Asm.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

// What the register passes of the optimiser read and change of an asm entry: a copy a fifth of an
// entry's size. A long program's list runs to a hundred megabytes; the passes walk it often, and the
// liveness walks jump about in it, so they work on this copy, taken in one pass and written back in one.
struct RegisterFields {
    AsmOpcode opcode;
    int32_t regC;
    int32_t regA;
    int32_t regB;
    // The register a declaration starts anew (Asm::startsValue), 0 for none.
    int32_t started;
    // "addi" of the argument 0: a copy of regC into regA.
    bool copiesRegister;
};

// The fields of every entry of a list, by position, with the position of the label each branch names.
// One table serves the register passes of one compile (under compileMutex()); the positions are the
// list's as long as no entry is inserted.
class RegisterTable {
public:
    // Taken in a pass of its own, labels resolved.
    explicit RegisterTable(const AsmList& list);
    // Rows for a list of `size` entries, which a pass that walks the list anyway fills with take() and
    // setTarget(): each whole pass over a long list goes out to memory.
    explicit RegisterTable(std::size_t size);

    void take(std::size_t position, const Asm& entry);
    void setTarget(std::size_t position, int32_t labelPosition) { targets_[position] = labelPosition; }

    std::size_t size() const { return fields_.size(); }
    RegisterFields& operator[](std::size_t position) { return fields_[position]; }
    const RegisterFields& operator[](std::size_t position) const { return fields_[position]; }
    // The label position of the branch at `position`, -1 for other entries and labels not found.
    int32_t targetOf(std::size_t position) const { return targets_[position]; }
    // The highest register any field named when the table was taken, 0 for none: the passes only
    // remove entries and reuse registers, so it bounds every field until the registers are mapped.
    int32_t highestRegister() const { return highest_; }

    // Puts the opcodes and registers back into the list the table was taken from.
    void writeTo(AsmList& list) const;

private:
    std::vector<RegisterFields> fields_;
    std::vector<int32_t> targets_;
    int32_t highest_ = 0;
};

// The register-register commands read their destination regB as an operand, except the shifts, whose
// value comes from regC alone: a shift's destination starts a new value.
inline bool readsRegB(AsmOpcode opcode) {
    return opcode != OP_SSL && opcode != OP_SSR;
}

}  // namespace kelvor
