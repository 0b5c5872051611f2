#include "AwgTestSupport.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/Optimize.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

// Builds asm lists entry by entry, each at the line given.
class ListBuilder {
public:
    ListBuilder() : commands_(std::make_shared<Wavetable>()) { setTargetAndLanguage("quillan", "en"); }

    ListBuilder& add(AsmList entries, int32_t line = 1) {
        for (Asm& entry : entries) {
            entry.line = line;
            list_.push_back(std::move(entry));
        }
        return *this;
    }
    ListBuilder& label(const std::string& name) { return add({commands_.label(name)}); }
    AsmCommands& commands() { return commands_; }
    AsmList list() const { return list_; }

private:
    AsmCommands commands_;
    AsmList list_;
};

std::vector<std::string> liveTexts(const AsmList& list) {
    std::vector<std::string> lines;
    for (const Asm& entry : list) {
        if (entry.command.opcode != OP_NO_INSTRUCTION) {
            lines.push_back(entry.command.toString());
        }
    }
    return lines;
}

struct Reported {
    std::vector<std::pair<std::string, int32_t>> errors;
    std::vector<std::pair<std::string, int32_t>> infos;
};

Optimize optimizer(int32_t flags, Reported& reported) {
    Optimize optimize(flags);
    optimize.setErrorCallback([&](const std::string& text, int32_t line) { reported.errors.emplace_back(text, line); });
    optimize.setInfoCallback([&](const std::string& text, int32_t line) { reported.infos.emplace_back(text, line); });
    return optimize;
}

TEST(OptimizeTest, CodeAfterAJumpIsDeadUntilALabelThatAnyBranchNames) {
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.BRZ(0, "out", false))
        .add(c.ADDI(1, 0, 1.0))
        .add({c.runtimeMessage("never", true)})
        .label("dead")
        .add(c.ADDI(2, 0, 2.0))
        // Reached only from the backward jump below.
        .label("back")
        .add(c.ADDI(3, 0, 3.0))
        .label("out")
        .add(c.BRNZ(4, "back", false));
    Reported reported;
    Optimize optimize = optimizer(-1, reported);
    const AsmList before = optimize.optimizeBeforePrefetch(b.list());
    EXPECT_EQ(liveTexts(before), (std::vector<std::string>{"\tbrz R0, out", "dead:", "back:", "\taddi R3, R0, 3",
                                                           "out:", "\tbrnz R4, back"}));
    optimize.optimizeAfterPrefetch(before);
    EXPECT_TRUE(reported.errors.empty());
}

// The dead stretches at the edges: a jump inside one (removed, but its target still counts), code that
// runs dead to the end of the list, a jump right after a jump and a label right after a jump.
TEST(OptimizeTest, DeadStretchesEndOnlyAtANamedLabel) {
    testing::CompileSession session;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> entries;  // ("label", name), ("jump", target), ("addi", "")
        std::vector<std::string> live;
    };
    const std::vector<Case> cases = {
        {"a dead jump names its target",
         {{"jump", "a"}, {"addi", ""}, {"jump", "b"}, {"label", "unnamed"}, {"addi", ""}, {"label", "b"},
          {"addi", ""}, {"label", "a"}},
         {"\tbrz R0, a", "unnamed:", "b:", "\taddi R1, R0, 1", "a:"}},
        {"dead to the end",
         {{"label", "top"}, {"addi", ""}, {"jump", "top"}, {"addi", ""}, {"addi", ""}},
         {"top:", "\taddi R1, R0, 1", "\tbrz R0, top"}},
        {"a jump after a jump",
         {{"jump", "a"}, {"jump", "b"}, {"label", "a"}, {"addi", ""}, {"label", "b"}},
         {"\tbrz R0, a", "a:", "\taddi R1, R0, 1", "b:"}},
        {"a named label right after the jump",
         {{"addi", ""}, {"jump", "a"}, {"label", "a"}, {"addi", ""}},
         {"\taddi R1, R0, 1", "\tbrz R0, a", "a:", "\taddi R1, R0, 1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ListBuilder b;
        AsmCommands& c = b.commands();
        for (const auto& [kind, text] : test.entries) {
            if (std::string(kind) == "label") {
                b.label(text);
            } else if (std::string(kind) == "jump") {
                b.add(c.BRZ(0, text, false));
            } else {
                b.add(c.ADDI(1, 0, 1.0));
            }
        }
        Reported reported;
        EXPECT_EQ(liveTexts(optimizer(Optimize::REMOVE_UNREACHABLE, reported).optimizeBeforePrefetch(b.list())),
                  test.live);
    }
}

TEST(OptimizeTest, JumpsToTheNextInstructionAndUnusedLabelsGo) {
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.LDIO(4))
        .add(c.BRNZ(4, "next", false))
        .add({c.loadNode(nullptr)})
        .label("other")
        .label("next")
        .add(c.BRNZ(4, "kept", false))
        .add(c.SDIO(4))
        .label("kept")
        .add(c.BRZ(0, "flagged", true))
        .label("flagged")
        .add(c.SDIO(4));
    Reported reported;
    const AsmList after = optimizer(Optimize::REMOVE_JUMPS_TO_NEXT | Optimize::REMOVE_UNUSED_LABELS, reported)
                              .optimizeAfterPrefetch(b.list());
    EXPECT_EQ(liveTexts(after), (std::vector<std::string>{"\tld R4, 32", "\tbrnz R4, kept", "\tst R4, 32", "kept:",
                                                          "\tbrz R0, flagged", "flagged:", "\tst R4, 32"}));
    EXPECT_TRUE(after[3].command.text.empty());
}

TEST(OptimizeTest, UnreadWritesGoAndACopyFoldsIntoItsOnlySource) {
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.ADDI(3, 0, 7.0)).add(c.LUSER(4, 5)).add(c.ADDI(9, 4, 0.0)).add(c.SDIO(9));
    Reported reported;
    const int32_t flags = Optimize::REMOVE_UNREAD_WRITES | Optimize::ALLOCATE_REGISTERS;
    EXPECT_EQ(liveTexts(optimizer(flags, reported).optimizeAfterPrefetch(b.list())),
              (std::vector<std::string>{"\tld R1, 5", "\tst R1, 32"}));
}

TEST(OptimizeTest, AFoldedCopysRegisterHoldsItsValueFromTheLoadOn) {
    // The load takes over the copy's R9; R9 is then live over R5's whole life and needs a register of
    // its own from the load on, not only where the removed copy stood.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.LUSER(4, 5)).add(c.ADDI(9, 4, 0.0)).add(c.LUSER(5, 6)).add(c.SDIO(5)).add(c.SDIO(9));
    Reported reported;
    const int32_t flags = Optimize::REMOVE_UNREAD_WRITES | Optimize::ALLOCATE_REGISTERS;
    EXPECT_EQ(liveTexts(optimizer(flags, reported).optimizeAfterPrefetch(b.list())),
              (std::vector<std::string>{"\tld R2, 5", "\tld R1, 6", "\tst R1, 32", "\tst R2, 32"}));
}

TEST(OptimizeTest, ACopyDoesNotFoldWhenItsSourceHasAnotherReader) {
    // Folding here made the load write R9 while the second store still read R4.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.LUSER(4, 5)).add(c.ADDI(9, 4, 0.0)).add(c.SDIO(9)).add(c.SDI(4));
    Reported reported;
    EXPECT_EQ(liveTexts(optimizer(Optimize::REMOVE_UNREAD_WRITES, reported).optimizeAfterPrefetch(b.list())),
              (std::vector<std::string>{"\tld R4, 5", "\taddi R9, R4, 0", "\tst R9, 32", "\tst R4, 33"}));
}

// `count` registers loaded from user registers and all stored at the end: all live at once.
ListBuilder liveLoads(int32_t count) {
    ListBuilder b;
    for (int32_t reg = 1; reg <= count; ++reg) {
        b.add(b.commands().LUSER(reg, reg), 10 + reg);
    }
    for (int32_t reg = 1; reg <= count; ++reg) {
        b.add(b.commands().SUSER(reg, reg));
    }
    return b;
}

TEST(OptimizeTest, FifteenLiveRegistersAllocateAndSixteenRunOut) {
    testing::CompileSession session;
    Reported reported;
    const AsmList fifteen = optimizer(-1, reported).optimizeAfterPrefetch(liveLoads(15).list());
    EXPECT_EQ(fifteen[14].command.toString(), "\tld R15, 15");
    try {
        optimizer(-1, reported).optimizeAfterPrefetch(liveLoads(16).list());
        ADD_FAILURE() << "allocated 16 live registers";
    } catch (const OptimizeException& e) {
        EXPECT_STREQ(e.what(), "run out of free registers, reduce complexity!");
        EXPECT_EQ(e.line(), 26);
    }
}

TEST(OptimizeTest, RepeatedConstantLoadsFreeRegisters) {
    // Fourteen loads live to the end, and a constant read at the start and the end: with one more value
    // in the middle, sixteen are live until the constant is loaded again before its last reader.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    for (int32_t reg = 1; reg <= 14; ++reg) {
        b.add(c.LUSER(reg, reg));
    }
    b.add(c.ADDI(16, 0, 77.0)).add(c.SDIO(16)).add(c.LUSER(15, 15)).add(c.SUSER(15, 15));
    for (int32_t reg = 1; reg <= 14; ++reg) {
        b.add(c.SUSER(reg, reg));
    }
    b.add(c.SDIO(16));
    // The repeated load moves the entries behind it, this message among them.
    b.add({c.runtimeMessage("after the repeated load", false)}, 30);
    // A program's root scope starts the register count afresh; whatever ran before must not matter.
    const auto root = std::make_shared<Resources>("root", nullptr);
    Reported reported;
    const std::vector<std::string> lines = liveTexts(optimizer(-1, reported).optimizeAfterPrefetch(b.list()));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "\taddi R1, R0, 77");
    EXPECT_EQ(lines.back(), "\tst R1, 32");
    EXPECT_EQ(reported.infos, (std::vector<std::pair<std::string, int32_t>>{{"after the repeated load", 30}}));
}

TEST(OptimizeTest, AConstantChangedThroughRegBIsNotRepeated) {
    // addr writes its first register: loading the constant 5 again before the last store would store 5
    // and let the allocation succeed with a wrong program. The sixteen live registers must fail instead.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.LUSER(18, 40)).add(c.ADDI(16, 0, 5.0)).add(c.ADDR(16, 18));
    for (int32_t reg = 1; reg <= 15; ++reg) {
        b.add(c.LUSER(reg, reg));
    }
    for (int32_t reg = 1; reg <= 15; ++reg) {
        b.add(c.SUSER(reg, reg));
    }
    b.add(c.SDIO(16));
    Reported reported;
    EXPECT_THROW(optimizer(-1, reported).optimizeAfterPrefetch(b.list()), OptimizeException);
}

TEST(OptimizeTest, ARegisterStaysLiveAcrossABackwardJumpIntoItsRange) {
    // Without the backward jump R2 would take R1's register, which the loop reads again.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.LUSER(3, 5))
        .add(c.ADDI(1, 0, 1.0))
        .label("loop")
        .add(c.SUSER(1, 1))
        .add(c.LUSER(2, 2))
        .add(c.SUSER(2, 2))
        .add(c.BRNZ(3, "loop", false));
    Reported reported;
    EXPECT_EQ(liveTexts(optimizer(Optimize::ALLOCATE_REGISTERS, reported).optimizeAfterPrefetch(b.list())),
              (std::vector<std::string>{"\tld R3, 5", "\taddi R1, R0, 1", "loop:", "\tst R1, 1", "\tld R2, 2",
                                        "\tst R2, 2", "\tbrnz R3, loop"}));
}

TEST(OptimizeTest, AValueReadAfterTheLoopThatWritesItKeepsItsRegisterOverTheBackEdge) {
    // R1 is written in the body and read after the loop: the back edge takes its value past the loop's
    // test, so R5, which the test reads before its branch, must not share R1's register.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.label("loop")
        .add(c.LUSER(5, 1))
        .add(c.ADDI(6, 5, 0.0))
        .add(c.BRZ(6, "end", false))
        .add(c.LUSER(1, 2))
        .add(c.BRZ(0, "loop", false))
        .label("end")
        .add(c.SUSER(1, 0));
    Reported reported;
    const AsmList after = optimizer(Optimize::ALLOCATE_REGISTERS, reported).optimizeAfterPrefetch(b.list());
    EXPECT_NE(after[1].command.regA, after[4].command.regA);
    EXPECT_EQ(after[4].command.regA, after[7].command.regC);
}

TEST(OptimizeTest, AWriteReadOnlyThroughAnOuterBackEdgeStays) {
    // The write to R1 is read above it, reached through the inner loop's back edge and then the branch to
    // the outer head: no reader lies between the inner head and the write.
    testing::CompileSession session;
    ListBuilder b;
    AsmCommands& c = b.commands();
    b.add(c.LUSER(4, 4))
        .label("outer")
        .add(c.SUSER(1, 0))
        .label("inner")
        .add(c.LUSER(3, 1))
        .add(c.BRNZ(3, "outer", false))
        .add(c.ADDI(1, 0, 7.0))
        .add(c.BRNZ(4, "inner", false));
    Reported reported;
    const int32_t flags = Optimize::REMOVE_UNREAD_WRITES | Optimize::ALLOCATE_REGISTERS;
    const AsmList after = optimizer(flags, reported).optimizeAfterPrefetch(b.list());
    ASSERT_EQ(after[6].command.toString().substr(0, 6), "\taddi ");
    EXPECT_EQ(after[6].command.regA, after[2].command.regC);
}

TEST(OptimizeTest, AFirstValueWrittenOverBeforeAnyReadFreesItsRegister) {
    // "var k = 0;" and fifteen values live at once, then "k = 0;" before k's loop: the first value of k is
    // read nowhere, so k needs no register beside the fifteen. Kept, it ran out of registers.
    testing::CompileSession session;
    ListBuilder b = liveLoads(15);
    AsmCommands& c = b.commands();
    AsmList list = c.ADDI(16, 0, 0.0);
    for (Asm& entry : b.list()) {
        list.push_back(std::move(entry));
    }
    list = concatAsmLists(std::move(list), c.ADDI(16, 0, 0.0));
    list.push_back(c.label("loop"));
    list = concatAsmLists(std::move(list), c.ADDI(16, 16, 1.0));
    list = concatAsmLists(std::move(list), c.ADDI(17, 16, -2.0));
    list = concatAsmLists(std::move(list), c.BRNZ(17, "loop", false));
    list = concatAsmLists(std::move(list), c.SDIO(16));
    Reported reported;
    const std::vector<std::string> after =
        liveTexts(optimizer(-1, reported).optimizeAfterPrefetch(std::move(list)));
    ASSERT_EQ(after.size(), 36u);
    EXPECT_EQ(after[0], "\tld R1, 1");
    EXPECT_EQ(std::vector<std::string>(after.begin() + 30, after.end()),
              (std::vector<std::string>{"\taddi R1, R0, 0", "loop:", "\taddi R1, R1, 1", "\taddi R2, R1, -2",
                                        "\tbrnz R2, loop", "\tst R1, 32"}));
}

// With and without the passes that find the labels and messages on their way.
TEST(OptimizeTest, RuntimeMessagesBecomeCompilerMessagesAndEmptyListsStayEmpty) {
    testing::CompileSession session;
    const std::vector<std::pair<int32_t, std::vector<std::string>>> cases = {
        {-1, {"\tst R0, 32"}},
        {Optimize::REMOVE_UNUSED_LABELS, {"\tst R0, 32"}},
        {0, {"unused:", "\tst R0, 32"}},
    };
    for (const auto& [flags, live] : cases) {
        SCOPED_TRACE(flags);
        ListBuilder b;
        b.commands().setLineNr(4);
        b.add({b.commands().runtimeMessage("failed", true)}, 4)
            .label("unused")
            .add(b.commands().SDIO(0))
            .add({b.commands().runtimeMessage("note", false)}, 5);
        Reported reported;
        Optimize optimize = optimizer(flags, reported);
        EXPECT_EQ(liveTexts(optimize.optimizeAfterPrefetch(b.list())), live);
        EXPECT_EQ(reported.errors, (std::vector<std::pair<std::string, int32_t>>{{"failed", 4}}));
        EXPECT_EQ(reported.infos, (std::vector<std::pair<std::string, int32_t>>{{"note", 5}}));
        EXPECT_TRUE(optimize.optimizeBeforePrefetch({}).empty());
        EXPECT_TRUE(optimize.optimizeAfterPrefetch({}).empty());
    }
}

}  // namespace
}  // namespace kelvor
