/*
 * Answers lookups on sequencer opcodes from one constant table: mnemonic, operand format, cycle
 * count, and the way back from a mnemonic to its opcode. Lookups by value scan that table through
 * findOpcode; lookups by name search a second array, derived from the first at compile time and
 * sorted by packed name. A value or name without a row gives an empty text, FORMAT_NONE, zero
 * cycles or nullopt, not an exception.
 */
#include "awg/Opcodes.hpp"

#include "awg/ErrorMessages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor {
namespace {

struct OpcodeEntry {
    uint32_t opcode;
    const char* mnemonic;
    int32_t format;
};

// A new row needs the size raised with it. A mnemonic must be one to eight lower-case letters, or
// its key becomes 0 and opcodeOfMnemonic cannot find it.
constexpr std::array<OpcodeEntry, 31> opcodeTable{{
    {OP_END, "end", FORMAT_NONE},
    {OP_NOP, "nop", FORMAT_REGISTERS_IMMEDIATE},
    {OP_PRF, "prf", FORMAT_REGISTERS_IMMEDIATE},
    {OP_WVF, "wvf", FORMAT_REGISTERS_IMMEDIATE},
    {OP_WVFI, "wvfi", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ADDI, "addi", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ADDIU, "addiu", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ADDR, "addr", FORMAT_REGISTERS_IMMEDIATE},
    {OP_SUBR, "subr", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ANDR, "andr", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ORR, "orr", FORMAT_REGISTERS_IMMEDIATE},
    {OP_XNORR, "xnorr", FORMAT_REGISTERS_IMMEDIATE},
    {OP_SSL, "ssl", FORMAT_REGISTERS_IMMEDIATE},
    {OP_SSR, "ssr", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ANDI, "andi", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ANDIU, "andiu", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ORI, "ori", FORMAT_REGISTERS_IMMEDIATE},
    {OP_ORIU, "oriu", FORMAT_REGISTERS_IMMEDIATE},
    {OP_XNORI, "xnori", FORMAT_REGISTERS_IMMEDIATE},
    {OP_XNORIU, "xnoriu", FORMAT_REGISTERS_IMMEDIATE},
    {OP_LD, "ld", FORMAT_REGISTER_ADDRESS},
    {OP_WTRIG, "wtrig", FORMAT_REGISTERS_IMMEDIATE},
    {OP_WPRF, "wprf", FORMAT_EXTENDED},
    {OP_WWVF, "wwvf", FORMAT_EXTENDED},
    {OP_CWVF, "cwvf", FORMAT_EXTENDED},
    {OP_BRZ, "brz", FORMAT_EXTENDED},
    {OP_BRNZ, "brnz", FORMAT_EXTENDED},
    {OP_BRGZ, "brgz", FORMAT_EXTENDED},
    {OP_ST, "st", FORMAT_EXTENDED},
    {OP_TRAP, "trap", FORMAT_EXTENDED},
    {OP_IRPT, "irpt", FORMAT_EXTENDED},
}};

const OpcodeEntry* findOpcode(int32_t opcode) {
    // Opcodes from 0x80000000 up arrive as negative numbers, and the cast restores their bits. The
    // match is exact, so a word with operand bits set finds no row.
    const auto bits = static_cast<uint32_t>(opcode);
    const auto entry =
        std::find_if(opcodeTable.begin(), opcodeTable.end(),
                     [bits](const OpcodeEntry& candidate) { return candidate.opcode == bits; });
    return entry == opcodeTable.end() ? nullptr : &*entry;
}

// A name of up to eight letters, all lower or all upper case, packed in lower case; 0 for any other.
constexpr uint64_t mnemonicKey(std::string_view name) {
    if (name.empty() || name.size() > 8) {
        return 0;
    }
    // The first letter fixes the case for the whole name: "NOP" passes, "Nop" gives 0.
    const bool upper = name[0] >= 'A' && name[0] <= 'Z';
    const char first = upper ? 'A' : 'a';
    uint64_t key = 0;
    for (const char c : name) {
        if (c < first || c > first + ('z' - 'a')) {
            return 0;
        }
        // One byte per letter, so eight fill the key: "ld" becomes 0x6C64.
        key = key << 8 | static_cast<uint8_t>(upper ? c + ('a' - 'A') : c);
    }
    return key;
}

// The opcodes by the keys of their mnemonics, sorted.
constexpr auto opcodesByKey = [] {
    std::array<std::pair<uint64_t, uint32_t>, opcodeTable.size()> keys{};
    for (std::size_t i = 0; i < opcodeTable.size(); ++i) {
        keys[i] = {mnemonicKey(opcodeTable[i].mnemonic), opcodeTable[i].opcode};
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}();

}  // namespace

std::string opcodeToString(int32_t opcode) {
    return std::string(opcodeMnemonic(opcode));
}

std::string_view opcodeMnemonic(int32_t opcode) {
    const OpcodeEntry* entry = findOpcode(opcode);
    return entry ? entry->mnemonic : "";
}

std::optional<uint32_t> opcodeOfMnemonic(std::string_view name) {
    const uint64_t key = mnemonicKey(name);
    // Zero is the lowest opcode, so the search cannot step past the pair with this key, not even
    // that of "end", whose opcode is 0.
    const auto found = std::lower_bound(opcodesByKey.begin(), opcodesByKey.end(), std::pair<uint64_t, uint32_t>(key, 0));
    if (key == 0 || found == opcodesByKey.end() || found->first != key) {
        return std::nullopt;
    }
    return found->second;
}

int32_t opcodeFormat(int32_t opcode) {
    const OpcodeEntry* entry = findOpcode(opcode);
    return entry ? entry->format : FORMAT_NONE;
}

int32_t opcodeCycles(int32_t opcode) {
    const OpcodeEntry* entry = findOpcode(opcode);
    // "end" has a row of its own and would otherwise count as one cycle.
    if (!entry || entry->opcode == OP_END) {
        return 0;
    }
    const uint32_t bits = entry->opcode;
    return bits == OP_BRZ || bits == OP_BRNZ || bits == OP_BRGZ ? 3 : 1;
}

std::string branchReachError(std::size_t words) {
    // A program of exactly 1048576 words still fits; one more gives the message.
    return words > branchReach ? formatMessage(227, words, branchReach) : std::string();
}

}  // namespace kelvor
