/*
 * Checks what AsmCommands emits without assembling or running it: the text of each instruction,
 * the warnings and exceptions on bad arguments, and the data attached to an entry. Each test opens
 * a CompileSession and then builds an Emitters, whose constructor sets the target before anything
 * is emitted. An emitter returns an AsmList, which texts() turns into one string per instruction,
 * so a constant that needs two instructions shows as two strings. Warnings do not interrupt an
 * emitter; they collect in the Emitters object, while a missing register ends the call with a
 * ResourcesException.
 */
#include "AwgTestSupport.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// Emitters with the quillan target and a warning list of their own.
struct Emitters {
    Emitters() : commands(std::make_shared<Wavetable>()) {
        setTargetAndLanguage("quillan", "en");
        // The callback holds this object's address, so an Emitters must stay where it was built;
        // in a copy or a moved object the callback would still write to the first one's list.
        commands.setWarningCallback([this](const std::string& text) { warnings.push_back(text); });
    }
    AsmCommands commands;
    std::vector<std::string> warnings;
};

std::vector<std::string> texts(const AsmList& list) {
    std::vector<std::string> lines;
    for (const Asm& entry : list) {
        lines.push_back(entry.command.toString());
    }
    return lines;
}

// A constant from -524287 to 524286 fits one instruction. Beyond that the low 12 bits go into the
// first and the upper 20 into a "u" instruction: 524287 is 127 x 4096 + 4095, and -600000 is
// 0xFFF6D840, giving 0x840 = 2112 and 0xFFF6D = 1048429. Fractions round towards minus infinity,
// so -0.5 becomes -1.
TEST(EmittersTest, ImmediatesSplitOutsideTheWindowAndRoundDown) {
    testing::CompileSession session;
    Emitters e;
    const std::pair<double, std::vector<std::string>> cases[] = {
        {524286, {"\taddi R5, R0, 524286"}},
        {524287, {"\taddi R5, R0, 4095", "\taddiu R5, R5, 127"}},
        {-524287, {"\taddi R5, R0, -524287"}},
        {-524288, {"\taddi R5, R0, 0", "\taddiu R5, R5, 1048448"}},
        {-600000, {"\taddi R5, R0, 2112", "\taddiu R5, R5, 1048429"}},
        {2.7, {"\taddi R5, R0, 2"}},
        {-0.5, {"\taddi R5, R0, -1"}},
        {4294967295.0, {"\taddi R5, R0, 4095", "\taddiu R5, R5, 1048575"}},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(texts(e.commands.ADDI(5, 0, value)), expected);
    }
    // This must come before the ORI below, whose warning goes into the same list. 5000000000
    // exceeds 32 bits and is emitted as 0x80000000: low part 0, upper part 524288. The second
    // instruction reads R4, the first one's result, and no longer R3.
    EXPECT_TRUE(e.warnings.empty());
    EXPECT_EQ(texts(e.commands.ORI(4, 3, 5000000000.0)), (std::vector<std::string>{"\tori R4, R3, 0", "\toriu R4, R4, 524288"}));
    EXPECT_EQ(e.warnings, std::vector<std::string>{"undefined value, out of range"});
}

TEST(EmittersTest, MissingRegistersAreRefusedWithTheEmittersName) {
    testing::CompileSession session;
    Emitters e;
    // Turns the outcome into a string, so that refusal and acceptance compare alike. Only a
    // ResourcesException is caught; an exception of another type leaves the lambda and fails the
    // test.
    const auto message = [](const auto& emit) -> std::string {
        try {
            emit();
        } catch (const ResourcesException& error) {
            return error.what();
        }
        return "accepted";
    };
    EXPECT_EQ(message([&] { e.commands.ANDR(-1, 3); }), "andr command without valid register");
    EXPECT_EQ(message([&] { e.commands.ADDI(2, -1, 1); }), "addi command without valid register");
    EXPECT_EQ(message([&] { e.commands.SUSER(-1, 20); }), "SUSER command without valid register");
    // Only the register is checked here: -1 as the second argument passes.
    EXPECT_EQ(message([&] { e.commands.SUSER(4, -1); }), "accepted");
    EXPECT_EQ(message([&] { e.commands.BRGZ(-1, "x", false); }), "BGRZ command without valid register");
    EXPECT_EQ(message([&] { e.commands.LDIO(-1); }), "LDIO command without valid register");
}

TEST(EmittersTest, TextFormsPutRegistersBeforeImmediatesAndLabels) {
    testing::CompileSession session;
    Emitters e;
    EXPECT_EQ(texts(e.commands.END()), std::vector<std::string>{"\tend "});
    EXPECT_EQ(texts(e.commands.BRNZ(3, "loop1", false)), std::vector<std::string>{"\tbrnz R3, loop1"});
    EXPECT_EQ(texts(e.commands.SSR(2, 7)), std::vector<std::string>{"\tssr R2, R7"});
    EXPECT_EQ(texts(e.commands.LDIO(4)), std::vector<std::string>{"\tld R4, 32"});
    EXPECT_EQ(texts(e.commands.STRIG(4)), std::vector<std::string>{"\tst R4, 34"});
    EXPECT_EQ(texts(e.commands.WVF(6, 64)), std::vector<std::string>{"\twvf R6, R0, 64"});
    EXPECT_EQ(texts(e.commands.PRF(1, 2, 32)), std::vector<std::string>{"\tprf R1, R2, 32"});
    // The five arguments are packed into a single immediate, so the text shows one number and no
    // register.
    EXPECT_EQ(texts(e.commands.CWVF(3, 4, 5, false, true)), std::vector<std::string>{"\tcwvf 3146067"});
    EXPECT_EQ(texts(e.commands.CWVF(0, 0, 3, true, false)), std::vector<std::string>{"\tcwvf 4194496"});
    Asm commented = e.commands.NOP().front();
    commented.command.comment = "x";
    // The tab counts as one of the 25 columns.
    EXPECT_EQ(commented.command.toString(), "\tnop " + std::string(20, ' ') + "//x");
    Asm longLine = e.commands.ADDI(10, 11, 123456).front();
    longLine.command.comment = "y = 1";
    EXPECT_EQ(longLine.command.toString(), "\taddi R10, R11, 123456   //y = 1");
    // Replaces only the immediate; the registers are kept apart from args. The text is now 27
    // characters, past the comment column, so the comment follows with no space between.
    longLine.command.args = {-1234567890};
    EXPECT_EQ(longLine.command.toString(), "\taddi R10, R11, -1234567890//y = 1");
}

TEST(EmittersTest, LabelsMessagesAndNodeEntries) {
    testing::CompileSession session;
    Emitters e;
    e.commands.setLineNr(7);
    EXPECT_EQ(e.commands.label("loop").command.text, "loop:");
    EXPECT_EQ(e.commands.label("loop:").command.text, "loop:");
    EXPECT_EQ(e.commands.label("loop").line, 0);
    EXPECT_EQ(e.commands.label("").command.text, ":");
    const Asm error = e.commands.runtimeMessage("bad %d", true);
    EXPECT_EQ(error.command.text, "ebad %d");
    // A runtime message reports at the line it was written on.
    EXPECT_EQ(error.line, 7);
    EXPECT_EQ(e.commands.runtimeMessage("note", false).command.text, "inote");
    EXPECT_TRUE(e.commands.NOPs(0).empty());
    const AsmList nops = e.commands.NOPs(3);
    EXPECT_EQ(nops[1].id, nops[0].id + 1);
    EXPECT_EQ(nops[2].id, nops[1].id + 1);

    const auto scope = std::make_shared<Resources>("global", nullptr);
    const Asm written = e.commands.setVarNode(scope, 7);
    ASSERT_TRUE(written.node());
    EXPECT_EQ(written.command.opcode, OP_NO_INSTRUCTION);
    EXPECT_EQ(written.node()->type, Node::SETVAR);
    EXPECT_EQ(written.node()->indexRegister, 7);
    // The node refers back to its entry by id, so the two must agree.
    EXPECT_EQ(written.node()->asmId, written.id);
    EXPECT_EQ(written.node()->channelMask, -1);
    EXPECT_EQ(written.node()->releaseMode, 3);
    EXPECT_EQ(written.resources(), scope);
    EXPECT_EQ(written.line, 7);
    const Asm load = e.commands.loadNode(scope);
    EXPECT_NE(load.id, written.id);
    EXPECT_EQ(load.node()->type, Node::LOAD);
    EXPECT_EQ(e.commands.rateNode(scope, 6).node()->rate, 6);
    EXPECT_FALSE(e.commands.NOPs(1).front().node());
    EXPECT_FALSE(e.commands.NOPs(1).front().resources());

    // Copies share node and scope; a copy given a node of its own leaves the original's alone.
    Asm copy = written;
    EXPECT_EQ(copy.node(), written.node());
    EXPECT_EQ(copy.resources(), scope);
    copy.setNode(load.node());
    EXPECT_EQ(copy.node(), load.node());
    EXPECT_EQ(copy.resources(), scope);
    EXPECT_EQ(written.node()->type, Node::SETVAR);
    Asm assigned = e.commands.NOPs(1).front();
    assigned = copy;
    EXPECT_EQ(assigned.node(), load.node());
    // Assigning an entry without a node clears the copy's node, while assigned keeps its own hold
    // on node and scope.
    copy = e.commands.NOPs(1).front();
    EXPECT_FALSE(copy.node());
    EXPECT_EQ(assigned.resources(), scope);
    EXPECT_EQ(countSetBits(0xFFFFFFFFu), 32);
}

}  // namespace
}  // namespace kelvor
