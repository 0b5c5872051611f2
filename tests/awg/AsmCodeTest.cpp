#include "AwgTestSupport.hpp"
#include "awg/AsmCode.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// Entries first..first+count-1, told apart by their line.
AsmCode piece(int32_t first, int32_t count) {
    AsmCode code;
    for (int32_t line = first; line < first + count; ++line) {
        code.push_back(Asm(line));
    }
    return code;
}

std::vector<int32_t> linesOf(const AsmCode& code) {
    std::vector<int32_t> lines;
    code.forEach([&lines](const Asm& entry) { lines.push_back(entry.line); });
    return lines;
}

std::vector<int32_t> linesOf(const AsmList& list) {
    std::vector<int32_t> lines;
    for (const Asm& entry : list) {
        lines.push_back(entry.line);
    }
    return lines;
}

// However code is joined (the shorter side moving in front of or behind the longer), its entries stand in
// program order: by forEach, by index and once taken.
TEST(AsmCodeTest, JoinsKeepProgramOrderWhicheverSideIsLonger) {
    testing::CompileSession session;
    struct Case {
        std::string name;
        std::function<AsmCode()> build;
        int32_t entries;
    };
    // Code built from a first piece by joining pieces behind (append) or in front (prepend).
    struct Join {
        bool inFront;
        int32_t first;
        int32_t count;
    };
    const auto joined = [](int32_t first, int32_t count, std::vector<Join> joins) {
        return [=] {
            AsmCode code = piece(first, count);
            for (const Join& join : joins) {
                if (join.inFront) {
                    code.prepend(piece(join.first, join.count));
                } else {
                    code.append(piece(join.first, join.count));
                }
            }
            return code;
        };
    };
    const Case cases[] = {
        {"short behind long", joined(1, 5, {{false, 6, 2}}), 7},
        {"long behind short", joined(1, 2, {{false, 3, 7}}), 9},
        {"short in front of long", joined(3, 7, {{true, 1, 2}}), 9},
        {"long in front of short", joined(8, 2, {{true, 1, 7}}), 9},
        // A chain of calls: each level puts its arguments in front of the body beneath and its end behind.
        {"nested calls",
         joined(10, 3,
                {{true, 7, 3}, {false, 13, 2}, {true, 4, 3}, {false, 15, 2}, {true, 1, 3}, {false, 17, 2}}),
         18},
        {"list behind code with a head",
         [] {
             AsmCode c = piece(4, 3);
             c.prepend(piece(1, 3));
             AsmList list;
             list.push_back(Asm(7));
             list.push_back(Asm(8));
             c.append(std::move(list));
             return c;
         },
         8},
        {"copy of code with a head",
         [] {
             AsmCode source = piece(3, 4);
             source.prepend(piece(2, 1));
             AsmCode c = piece(1, 1);
             c.append(source);
             c.append(piece(7, 1));
             return c;
         },
         7},
        {"code with a head behind a longer one",
         [] {
             AsmCode front = piece(1, 6);
             AsmCode back = piece(9, 2);
             back.prepend(piece(7, 2));
             front.append(std::move(back));
             return front;
         },
         10},
        // A statement list: parts appended one by one, a longer one among them taking the code in front.
        {"parts of a list",
         [] {
             std::vector<AsmCode> parts;
             parts.push_back(piece(1, 1));
             AsmCode headed = piece(4, 2);
             headed.prepend(piece(2, 2));
             parts.push_back(std::move(headed));
             parts.push_back(piece(6, 6));
             parts.push_back(AsmCode());
             parts.push_back(piece(12, 2));
             parts.push_back(piece(14, 1));
             AsmCode code;
             for (std::size_t k = 0; k < parts.size(); ++k) {
                 code.appendPart(std::move(parts[k]), k + 1, parts.size());
             }
             return code;
         },
         14},
        // The start code's free entries put ahead of a program's first statement, its later ones behind.
        {"entries led in front of a list",
         [] {
             AsmCode code = piece(4, 2);
             code.prepend(piece(3, 1));
             AsmList lead;
             lead.push_back(Asm(1));
             lead.push_back(Asm(2));
             code.lead(std::move(lead));
             code.appendPart(piece(6, 3), 2, 3);
             code.appendPart(piece(9, 1), 3, 3);
             return code;
         },
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsmCode code = c.build();
        std::vector<int32_t> expected(static_cast<std::size_t>(c.entries));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(linesOf(code), expected);
        ASSERT_EQ(code.size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            EXPECT_EQ(code[index].line, expected[index]) << "at " << index;
        }
        EXPECT_EQ(linesOf(code.take()), expected);
        EXPECT_TRUE(code.empty());
    }
}

// Taking code whose tail has room for all shifts the head in place; without room it moves into a new list.
TEST(AsmCodeTest, TakesTheHeadInFrontWithAndWithoutRoomInTheTail) {
    testing::CompileSession session;
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "no room");
        AsmList tail;
        tail.reserve(room ? 16 : 3);
        for (int32_t line = 4; line <= 6; ++line) {
            tail.push_back(Asm(line));
        }
        AsmCode code(std::move(tail));
        code.prepend(piece(1, 3));
        EXPECT_EQ(linesOf(code.take()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    }
}

// An entry's text keeps up to 15 characters inline and a longer one on the heap: at both sides of that
// edge a copy, a move, an assignment over a text of the other kind and a clear keep every text intact
// (ASan sees a text freed twice or read after its move).
TEST(AsmCodeTest, EntryTextsSurviveCopiesAndMovesAtTheInlineEdge) {
    const std::vector<std::string> texts{"", "end1", "false123456789:", "false1234567890:",
                                         std::string("e") + std::string(300, 'x')};
    for (const std::string& text : texts) {
        for (const std::string& other : texts) {
            SCOPED_TRACE(text.size());
            SCOPED_TRACE(other.size());
            AsmList list(1, Asm(1));
            list[0].command.text = text;
            EXPECT_EQ(list[0].command.text.view(), text);
            // Growing the list moves its entries.
            list.resize(40, Asm(2));
            Asm copy = list[0];
            EXPECT_EQ(copy.command.text, text);
            copy.command.text = other;
            EXPECT_EQ(copy.command.text, other);
            EXPECT_EQ(list[0].command.text, text);
            Asm moved = std::move(copy);
            EXPECT_EQ(moved.command.text, other);
            moved = list[0];
            EXPECT_EQ(moved.command.text, text);
            list[0] = std::move(moved);
            EXPECT_EQ(list[0].command.text, text);
            list[0].command.text.clear();
            EXPECT_TRUE(list[0].command.text.empty());
        }
    }
}

}  // namespace
}  // namespace kelvor
