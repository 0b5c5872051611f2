#include "awg/AsmScanner.hpp"
#include "awg/Opcodes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// One token as the parser sees it: its kind and the value that kind carries.
struct AsmToken {
    int kind = 0;
    int64_t number = 0;
    std::string text;

    bool operator==(const AsmToken&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AsmToken& token) {
    return out << "{" << token.kind << ", " << token.number << ", \"" << token.text << "\"}";
}

AsmToken cmd(uint32_t opcode) {
    return {::CMD, opcode, ""};
}
AsmToken reg(int64_t number) {
    return {::REGISTER, number, ""};
}
AsmToken num(int64_t number) {
    return {::NUMBER, number, ""};
}
AsmToken name(std::string text) {
    return {::STRING, 0, std::move(text)};
}
AsmToken label(std::string text) {
    return {::LABEL, 0, std::move(text)};
}
const AsmToken nop{::NOP, 0, ""};
const AsmToken separator{::TOKEN_SEP, 0, ""};
const AsmToken comment{::TOKEN_COMMENT, 0, ""};

// The tokens of every line, each line up to its end.
std::vector<std::vector<AsmToken>> scanLines(const std::string& text, std::size_t lines) {
    detail::AsmScanner scanner(text);
    std::vector<std::vector<AsmToken>> result(lines);
    for (auto& line : result) {
        ASMSTYPE value;
        while (const int kind = scanner.next(value)) {
            AsmToken& token = line.emplace_back();
            token.kind = kind;
            if (kind == ::CMD) {
                token.number = value.opcode;
            } else if (kind == ::REGISTER || kind == ::NUMBER) {
                token.number = value.number;
            } else if (kind == ::STRING || kind == ::LABEL) {
                token.text = std::string(value.text.view());
            }
        }
        scanner.nextLine();
    }
    return result;
}

TEST(AsmScannerTest, TakesTheLongestTokenAndOfEquallyLongOnesTheEarlierKind) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    const struct {
        std::string text;
        std::vector<AsmToken> tokens;
    } cases[] = {
        // Mnemonics in one case only; a longer name or a colon makes a name or a label of them.
        {"addi ADDI Addi addix addi: end nop NOP nOp",
         {cmd(OP_ADDI), cmd(OP_ADDI), name("Addi"), name("addix"), label("addi:"), cmd(OP_END), nop, nop,
          name("nOp")}},
        {"R5 r12 R5x R5: R _r1", {reg(5), reg(12), name("R5x"), label("R5:"), name("R"), name("_r1")}},
        {"R99999999999999999999", {reg(most)}},
        // Hex needs a digit after "0x"; a lone "-" or ":" is skipped.
        {"0x1g 00x1 0x 0x0x5 -7 - 5 12: --3", {num(1), name("g"), num(0), name("x1"), num(0), name("x"), num(0),
                                              name("x5"), num(-7), num(5), num(12), num(-3)}},
        {"0xFFFFFFFF 0x7fffffff 0x100000000 0x00000000000000001",
         {num(-1), num(0x7fffffff), num(most), num(1)}},
        {"99999999999999999999 -99999999999999999999 -9223372036854775808", {num(most), num(least), num(least)}},
        {"brz R1,lbl,,", {cmd(OP_BRZ), reg(1), separator, name("lbl"), separator, separator}},
        // A comment runs to the line's end; what follows it is never a token.
        {"nop // addi R1, x: // y", {nop, comment}},
        {"nop /x/ ///", {nop, name("x"), comment}},
        {std::string("\0\xff$#\ttrap\r", 10), {cmd(OP_TRAP)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scanLines(c.text, 1).front(), c.tokens);
    }
}

TEST(AsmScannerTest, EndsEachLineAtItsLineFeedAndSkipsWhatTheParserLeft) {
    detail::AsmScanner scanner("st R1, 3\n\nlast: wwvf");
    ASMSTYPE value;
    ASSERT_EQ(scanner.next(value), ::CMD);
    // The parser stops early: the rest of the line is skipped.
    scanner.nextLine();
    EXPECT_EQ(scanner.next(value), 0);
    EXPECT_EQ(scanner.next(value), 0);
    scanner.nextLine();
    ASSERT_EQ(scanner.next(value), ::LABEL);
    EXPECT_EQ(value.text.view(), "last:");
    EXPECT_EQ(scanner.next(value), ::CMD);
    EXPECT_EQ(value.opcode, OP_WWVF);
    EXPECT_EQ(scanner.next(value), 0);
    scanner.nextLine();
    EXPECT_EQ(scanner.next(value), 0);
}

}  // namespace
}  // namespace kelvor
