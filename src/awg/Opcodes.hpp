#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Sequencer opcodes: full 32-bit values whose operand fields are zero.
enum Opcode : uint32_t {
    OP_END = 0x00000000,
    OP_NOP = 0x00000001,
    OP_PRF = 0x10000000,
    OP_WVF = 0x20000000,
    OP_WVFI = 0x30000000,
    OP_ADDI = 0x40000000,
    OP_ADDIU = 0x50000000,
    OP_ADDR = 0x60000000,
    OP_SUBR = 0x60000001,
    OP_ANDR = 0x60000002,
    OP_ORR = 0x60000003,
    OP_XNORR = 0x60000004,
    OP_SSL = 0x60000005,
    OP_SSR = 0x60000006,
    OP_ANDI = 0x70000000,
    OP_ANDIU = 0x80000000,
    OP_ORI = 0x90000000,
    OP_ORIU = 0xA0000000,
    OP_XNORI = 0xB0000000,
    OP_XNORIU = 0xC0000000,
    OP_LD = 0xD0000000,
    OP_WTRIG = 0xE0000000,
    OP_WPRF = 0xF0000000,
    OP_WWVF = 0xF1000000,
    OP_CWVF = 0xF2000000,
    OP_BRZ = 0xF3000000,
    OP_BRNZ = 0xF4000000,
    OP_BRGZ = 0xF5000000,
    OP_ST = 0xF6000000,
    OP_TRAP = 0xF7000000,
    OP_IRPT = 0xF8000000,
};

// Opcodes of asm records are signed: beside the instruction set they hold these pseudo-opcodes, which
// assemble to nothing. A runtime message becomes OP_NO_INSTRUCTION before asm text is made.
using AsmOpcode = int32_t;
enum PseudoOpcode : AsmOpcode {
    OP_NO_INSTRUCTION = -1,
    OP_LABEL = 2,
    OP_RUNTIME_MESSAGE = 3,
};

// Operand format classes of the opcodes.
enum OpcodeFormat : int32_t {
    FORMAT_NONE = 0,
    FORMAT_REGISTER_ADDRESS = 1,
    FORMAT_REGISTERS_IMMEDIATE = 3,
    FORMAT_EXTENDED = 4,
};

// The mnemonic, or the empty text for values outside the instruction set (pseudo-opcodes included).
std::string opcodeToString(int32_t opcode);
std::string_view opcodeMnemonic(int32_t opcode);
// The opcode of a mnemonic written all in lower or all in upper case ("nop" included).
std::optional<uint32_t> opcodeOfMnemonic(std::string_view name);
// The format class; FORMAT_NONE for "end" and for every value outside the instruction set.
int32_t opcodeFormat(int32_t opcode);
// The base clock cycles of an instruction: 3 for branches, 0 for "end" and every value outside the
// instruction set, 1 for the others.
int32_t opcodeCycles(int32_t opcode);

// A branch names its target in 20 bits: in a longer program some jumps would land near its start.
constexpr std::size_t branchReach = std::size_t{1} << 20;
// The message refusing a program of `words` instructions beyond a branch's reach; empty when it fits.
std::string branchReachError(std::size_t words);

}  // namespace kelvor
