/*
 * Checks the assembler from source text to instruction words, error messages and listing, and the
 * opcode tables it relies on. The helper assemble() runs one text in a session of its own and
 * gathers the words, the messages, the printed output and whether the run threw. That session
 * holds the compile mutex, so a test that calls assemble() must not hold a session itself. Tests
 * that need two assemblers or the listing open a session and drive AWGAssembler directly. The last
 * test compares a fixture with words stored next to it.
 */
#include "AwgTestSupport.hpp"
#include "awg/AWGAssembler.hpp"
#include "awg/Opcodes.hpp"
#include "awg/TargetParameters.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct Assembled {
    std::vector<uint32_t> words;
    std::string messages;
    bool failed = false;
    std::string output;
};

// Words, messages and output are read after the catch, so a failed run still shows what it
// produced. The session is local to the call: its output has to be copied before the return ends
// it.
Assembled assemble(const std::string& text) {
    testing::CompileSession session;
    AWGAssembler assembler;
    Assembled result;
    try {
        assembler.assemble(text);
    } catch (const AssemblerException& e) {
        // Operand errors and parse errors throw the same text. What went wrong is told by the
        // messages for the former and by the printed output for the latter.
        EXPECT_STREQ(e.what(), "SYNTAX ERROR");
        result.failed = true;
    }
    result.words = assembler.getWords();
    result.messages = assembler.getMessages();
    result.output = session.output();
    return result;
}

// A name that cannot be opened gives an empty string, since nothing is read from its buffer.
std::string readFixture(const std::string& name) {
    std::ifstream file(test::sourceDir().string() + "/tests/awg/fixtures/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(OpcodesTest, MnemonicsAndFormatClasses) {
    // The opcode column is 64 bits wide because codes from 0x80000000 up do not fit an int32_t.
    // Codes that stand for no instruction, such as 0x60000007, are expected to give an empty
    // mnemonic, format 0 and 0 cycles.
    const struct {
        int64_t opcode;
        const char* mnemonic;
        int32_t format;
        int32_t cycles;
    } cases[] = {
        {0, "end", 0, 0},
        {1, "nop", 3, 1},
        {OP_LABEL, "", 0, 0},
        {OP_NO_INSTRUCTION, "", 0, 0},
        {OP_RUNTIME_MESSAGE, "", 0, 0},
        {0x60000005, "ssl", 3, 1},
        {0x60000007, "", 0, 0},
        {0xD0000000, "ld", 1, 1},
        {0xE0000000, "wtrig", 3, 1},
        {0xF0000000, "wprf", 4, 1},
        {0xF3000000, "brz", 4, 3},
        {0xF4000000, "brnz", 4, 3},
        {0xF5000000, "brgz", 4, 3},
        {0xF8000000, "irpt", 4, 1},
        {0xF9000000, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        // The step through uint32_t keeps the bit pattern, so 0xF3000000 becomes the negative
        // int32_t with the same bits.
        const auto opcode = static_cast<int32_t>(static_cast<uint32_t>(c.opcode));
        EXPECT_EQ(opcodeToString(opcode), c.mnemonic);
        EXPECT_EQ(opcodeFormat(opcode), c.format);
        EXPECT_EQ(opcodeCycles(opcode), c.cycles);
    }
}

// A branch's 20-bit target reaches the first 2^20 instructions: a longer program is refused, never written
// with jumps that land near its start.
TEST(OpcodesTest, AProgramBeyondABranchsReachIsRefused) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    // A program of 1048576 instructions has addresses 0 to 1048575, and the last one still fits 20
    // bits. One instruction more would sit at address 1048576, which needs a 21st bit.
    EXPECT_EQ(branchReachError(1), "");
    EXPECT_EQ(branchReachError(1048576), "");
    EXPECT_EQ(branchReachError(1048577), "the program needs 1048577 instructions, more than the 1048576 a branch can reach");
}

TEST(AssemblerTest, EncodesTheInstructionSetsExamples) {
    // In addi the target register fills bits 24 to 27, the source register bits 20 to 23 and the
    // value the low 20 bits, so R1, R1 and -1 give 0x411FFFFF. A branch or st has its register in
    // bits 20 to 23. The first case passes its length, 16, because the string constructor would
    // otherwise stop at the embedded NUL.
    const std::pair<std::string, uint32_t> cases[] = {
        {std::string("addi R1, R0,\0 2\0", 16), 0x41000002},
        {"nop", 0x40000000},
        {"addi R3, R0, 100", 0x43000064},
        {"addi R1, R1, -1", 0x411FFFFF},
        {"addr R2, R5", 0x62500000},
        {"ld R4, 32", 0xD4000020},
        {"st R4, 34", 0xF6400022},
        {"brz R0, 7", 0xF3000007},
        {"cwvf 0x41", 0xF2000041},
        {"ssl R1, R2, 3", 0x61200008},
        {"addi R1, R0, 1048575", 0x410FFFFF},
        {"st R1, 511", 0xF61001FF},
        {"wprf R1, R2", 0xF0000000},
        {"ADDI R1, R0, 0x10", 0x41000010},
        {"addi r1, r0, 16", 0x41000010},
        {"\taddi R1, R0, 5    //copy of x = 5;", 0x41000005},
        {"addi R1, R0, 0xFFFFFFFF", 0x410FFFFF},
        // Bytes outside the language are skipped, NUL and the top of the 8-bit range included.
        {"\x01"
         "addi R1,\xff R0, 1\xff",
         0x41000001},
    };
    for (const auto& [text, word] : cases) {
        SCOPED_TRACE(text);
        const Assembled result = assemble(text);
        EXPECT_FALSE(result.failed) << result.messages << result.output;
        // The 0 after the word is the end instruction, which the assembler appends to a program
        // without one.
        EXPECT_EQ(result.words, (std::vector<uint32_t>{word, 0}));
    }
}

TEST(AssemblerTest, ResolvesLabelsAndEndsWithOneEndWord) {
    // The label loop stands at address 0, so the low 20 bits of the branch word are 0.
    EXPECT_EQ(assemble("loop: addi R1, R1, -1\nbrnz R1, loop").words,
              (std::vector<uint32_t>{0x411FFFFF, 0xF4100000, 0}));
    // An end written in the source is not doubled: both this text and the one without it finish
    // with a single 0.
    EXPECT_EQ(assemble("addi R1, R0, 1\nend\n").words, (std::vector<uint32_t>{0x41000001, 0}));
    EXPECT_EQ(assemble("nop").words, (std::vector<uint32_t>{0x40000000, 0}));
    // A label alone stands before the next instruction; a repeated name keeps its first address.
    EXPECT_EQ(assemble("brz R2, here\nnop\nhere:\n\naddi R1, R0, 1\nhere: brgz R3, here").words,
              (std::vector<uint32_t>{0xF3200002, 0x40000000, 0x41000001, 0xF5300002, 0}));
    // A branch far away keeps the low 20 bits of its target.
    std::string far;
    // 0x12345 nops put the label at exactly that address. With the branch and the appended end the
    // program has 0x12347 words.
    for (int i = 0; i < 0x12345; ++i) {
        far += "nop\n";
    }
    const Assembled farResult = assemble(far + "target: brz R15, target");
    ASSERT_EQ(farResult.words.size(), 0x12347u);
    EXPECT_EQ(farResult.words[0x12345], 0xF3F12345);
}

// Without an instruction not even the end word is appended, and labels alone do not count as one.
TEST(AssemblerTest, EmptyTextsAndCommentsGiveNoWords) {
    // The last text holds only bytes outside the language.
    for (const std::string& text :
         {std::string(), std::string("\n\n"), std::string("start:\n// nothing here\nend_of_text:"),
          std::string("\x01\0\0\0\0\0\xff\0", 8)}) {
        SCOPED_TRACE(text);
        const Assembled result = assemble(text);
        EXPECT_FALSE(result.failed);
        EXPECT_TRUE(result.words.empty());
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.output, "");
    }
}

TEST(AssemblerTest, OperandErrorsAreCollectedPerLineThenTheRunFails) {
    // Numbers beyond 32 bits must be refused rather than wrapped: 4294967296 cut to 32 bits would
    // pass as 0, and R4294967297 as R1. The largest value written in decimal is 1048575, and user
    // registers end at 511.
    const std::pair<const char*, const char*> cases[] = {
        {"brz R1, nowhere", "Calling unknown label"},
        {"addi R16, R0, 1", "Register does not exist"},
        {"addi R4294967295, R0, 1", "Register does not exist"},
        {"addi R1, R0, 1048576", "Value out of range"},
        {"addi R4294967296, R0, 1", "Register does not exist"},
        {"addi R1, R4294967297, 1", "Register does not exist"},
        {"addi R1, R0, 4294967296", "Value out of range"},
        {"addi R1, R0, 0x100000000", "Value out of range"},
        {"addi R1, R0, -4294967297", "Value out of range"},
        {"addi R1, R0, 99999999999999999999999", "Value out of range"},
        {"addr R1, R2, 3", "addr, subr, andr, orr and xnorr expect exactly 2 arguments"},
        {"st R1, 512", "sequencer just has 512 user registers"},
        {"st R1, -1", "sequencer just has 512 user registers"},
        {"wprf R1", "Opcode4 requests at least 1 arguments"},
        {"brz", "Opcode4 requests at least 1 argument"},
        {"brz R1, R5", "Wrong argument type, expected value"},
        {"addi 1, R0", "Wrong argument type, expected register"},
        {"addi R1", "Opcode3 requests at least 2 arguments"},
        {"ld R1", "Opcode1 requests 2 arguments"},
        {"end R1", "Command expects no arguments"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const Assembled result = assemble(std::string("nop\n") + text);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.messages, std::string("Assembler Error (line: 2): ") + message + "\n");
    }
    // Both bad lines are reported in one run, which shows that the first error does not stop the
    // others from being checked. The word count equals the seven source lines.
    const Assembled two = assemble("nop\nnop\naddi R16, R0, 1\nnop\nnop\nnop\nbrz R1, gone\n");
    EXPECT_EQ(two.messages,
              "Assembler Error (line: 3): Register does not exist\n"
              "Assembler Error (line: 7): Calling unknown label\n");
    EXPECT_EQ(two.words.size(), 7u);
}

TEST(AssemblerTest, ParseErrorsArePrintedAndFailTheRun) {
    // The counter counts lines taken in to their end; a default reduction may count the bad line first.
    const std::pair<const char*, const char*> cases[] = {
        {"brz R1, end", "(line: 1): syntax error, unexpected CMD, expecting REGISTER or STRING or NUMBER"},
        {"Addi R1, R0, 16", "(line: 2): syntax error, unexpected STRING, expecting $end"},
        {"addi R1 R2", "(line: 2): syntax error, unexpected REGISTER, expecting $end"},
        {"a: b: nop", "(line: 2): syntax error, unexpected LABEL, expecting $end"},
        // The rest of a bad line is skipped, names included.
        {"addi R1 R2, later, x: // y", "(line: 2): syntax error, unexpected REGISTER, expecting $end"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const Assembled result = assemble(std::string("nop\n") + text + "\nnop");
        EXPECT_TRUE(result.failed);
        // Parse errors go to the compiler output and leave the collected messages empty, the
        // reverse of operand errors.
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.output, std::string("Assembler Parser Error ") + message + " \nParser error\n");
        // The nops before and after the bad line are both kept, and no end word follows them.
        EXPECT_EQ(result.words, (std::vector<uint32_t>{0x40000000, 0x40000000}));
    }
}

TEST(AssemblerTest, EachRunStartsWithAnEmptyLabelTable) {
    testing::CompileSession session;
    // The older assembler stays alive while the newer one runs, so a label table shared between
    // them and not cleared would still know end7.
    AWGAssembler older;
    older.assemble("nop\nend7: nop");
    AWGAssembler newer;
    EXPECT_THROW(newer.assemble("brz R0, end7"), AssemblerException);
    EXPECT_EQ(newer.getMessages(), "Assembler Error (line: 1): Calling unknown label\n");
}

TEST(AssemblerTest, ListingShowsTheFirstLabelOfEachAddressAndTheAppendedEnd) {
    testing::CompileSession session;
    AWGAssembler assembler;
    assembler.assemble("start:\nfirst: addi R1, R0, 1\nsecond:\nbrnz R1, first\nlater:");
    // The offset 0x100 shifts only the printed addresses. The branch to first keeps its target 0,
    // as the word f4100000 shows.
    assembler.printListing(0x100);
    EXPECT_EQ(session.output(),
              "start:\n"
              "00000100: 41000001 first: addi R1, R0, 1\n"
              "second:\n"
              "00000101: f4100000 brnz R1, first\n"
              "later:\n"
              "00000102: 00000000 \tend\n");
}

TEST(AssemblerTest, AgreesWithTheIndependentEncoderOnEveryForm) {
    const Assembled result = assemble(readFixture("all_forms.asm"));
    ASSERT_FALSE(result.failed) << result.messages << result.output;
    std::istringstream expectedText(readFixture("all_forms.words"));
    std::vector<uint32_t> expected;
    std::string hex;
    while (expectedText >> hex) {
        expected.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    }
    // The sizes must agree before the loop, because it indexes both lists with the same counter.
    ASSERT_EQ(result.words.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.words[i], expected[i]);
    }
}

}  // namespace
}  // namespace kelvor
