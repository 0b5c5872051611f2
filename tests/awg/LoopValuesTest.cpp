#include "ProgramEffects.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

struct LoopCase {
    const char* source;
    std::vector<std::string> stores;
};

// Values that live around a loop's back edge, in every loop shape, with their results computed by hand.
// Each shared its register with a temporary of the loop once, because a value's range ended at its last
// reader in list order although the back edge leads to a reader above. User register 1 reads 3.
TEST(LoopValuesTest, AValueLiveAroundABackEdgeKeepsItsRegister) {
    const std::vector<LoopCase> cases{
        {"var x; var i;\nfor (i = 0; i < 3; i++) { x = i * 2; }\nsetUserReg(0, x);", {"user 0 4"}},
        {"var x; var i = 0;\nwhile (i < 4) { x = i + 10; i++; }\nsetUserReg(0, x);", {"user 0 13"}},
        {"var x; var i = 0;\ndo { x = i * 3; i++; } while (i < 3);\nsetUserReg(0, x);", {"user 0 6"}},
        {"var x; var i = 0;\nagain: { x = i + 100; i = i + 1; }\nif (i < 3) { goto again; }\nsetUserReg(0, x);",
         {"user 0 102"}},
        {"var x; var k = 0;\nrepeat (getUserReg(1)) { k = k + 1; x = k * 5; }\nsetUserReg(0, x);", {"user 0 15"}},
        // The inner loop's counter, read after the outer loop.
        {"var i; var j;\nfor (i = 0; i < 2; i++) { for (j = 0; j < 3; j++) { setDIO(i + j); } }\nsetUserReg(0, j);",
         {"dio 0", "dio 1", "dio 2", "dio 1", "dio 2", "dio 3", "user 0 3"}},
        // A value carried from one pass to the next, with and without a first value.
        {"var s = 0; var prev = 0; var i;\nfor (i = 0; i < 4; i++) { s = s + prev; prev = i * 10; }\n"
         "setUserReg(0, s); setUserReg(1, prev);",
         {"user 0 30", "user 1 30"}},
        {"var s = 0; var prev; var i;\nfor (i = 0; i < 4; i++) { if (i > 0) { s = s + prev; } prev = i * 10; }\n"
         "setUserReg(0, s);",
         {"user 0 30"}},
        {"var s = 1; var prev; var i = 0;\ndo { if (i > 0) { s = s + prev; } prev = i + s; i++; } while (i < 3);\n"
         "setUserReg(0, s); setUserReg(1, prev);",
         {"user 0 5", "user 1 7"}},
        // Written in the inner loop, read after both.
        {"var x; var i; var j;\nfor (i = 0; i < 2; i++) { for (j = 0; j < 2; j++) { x = i * 10 + j; } }\n"
         "setUserReg(0, x);",
         {"user 0 11"}},
        // In a user function and in a switch case.
        {"var last(var n) { var x; var i; for (i = 0; i < n; i++) { x = i * 2; } return x; }\n"
         "setUserReg(0, last(getUserReg(1)));",
         {"user 0 4"}},
        {"var x; var i;\nswitch (getUserReg(1)) {\ncase 3: for (i = 0; i < 3; i++) { x = i + 7; } setUserReg(0, x);\n"
         "default: setUserReg(0, 99);\n}",
         {"user 0 9"}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.source);
        const testing::ProgramEffects effects = testing::programEffects(c.source, {{1, 3}});
        EXPECT_EQ(effects.stores, c.stores) << effects.asmText;
    }
}

// A VAR declared without a value and first written in a loop holds no register on the paths that reach
// it before any write (the loop might make no pass): each of these 20 unrolled passes has its own x, and
// each held a register from the program's start until the compile ran out of registers.
TEST(LoopValuesTest, AVarFirstWrittenInALoopHoldsARegisterOnlyFromItsWrites) {
    const std::string source =
        "cvar k;\nfor (k = 0; k < 20; k++) {\n  var x;\n  var i;\n"
        "  for (i = 0; i < getUserReg(1); i++) { x = i + k; }\n  setUserReg(0, x);\n}\n";
    std::vector<std::string> stores;
    for (int k = 0; k < 20; ++k) {
        stores.push_back("user 0 " + std::to_string(k + 2));
    }
    const testing::ProgramEffects effects = testing::programEffects(source, {{1, 3}});
    EXPECT_EQ(effects.stores, stores) << effects.asmText;
}

// Unrolled passes of the same shape inside a run-time loop of every shape. A declaration starts its variable anew on
// each pass of the outer loop, so the value of the pass before is not kept across the back edge: each of
// the 16 x held its register over the whole outer loop, and the compile ran out of registers (message 146).
TEST(LoopValuesTest, AVarDeclaredInsideARunTimeLoopIsNotKeptAcrossItsBackEdge) {
    const std::string passes =
        "  repeat (passes) {\n    var x;\n    var i;\n"
        "    for (i = 0; i < getUserReg(1); i++) { x = i + n; }\n    setUserReg(0, x);\n  }\n";
    const std::vector<std::pair<const char*, std::string>> outerLoops{
        {"do-while", "do {\n" + passes + "  n++;\n} while (n < 2);\n"},
        {"while", "while (n < 2) {\n" + passes + "  n++;\n}\n"},
        {"for", "for (n = 0; n < 2; n++) {\n" + passes + "}\n"},
        {"repeat", "repeat (2) {\n" + passes + "  n++;\n}\n"},
        {"goto", "again: {\n" + passes + "  n = n + 1;\n}\nif (n < 2) { goto again; }\n"},
    };
    std::vector<std::string> stores;
    for (int n = 0; n < 2; ++n) {
        stores.insert(stores.end(), 16, "user 0 " + std::to_string(n + 2));
    }
    stores.push_back("user 2 2");
    for (const auto& [shape, loop] : outerLoops) {
        SCOPED_TRACE(shape);
        const testing::ProgramEffects effects =
            testing::programEffects("cvar passes = 16;\nvar n = 0;\n" + loop + "setUserReg(2, n);\n", {{1, 3}});
        EXPECT_EQ(effects.stores, stores) << effects.asmText;
    }
}

// The values a program keeps and the temporaries of its widest expression share 15 registers: an order
// comparison of a DIO word, worked as halves, beside the other side of an "||" takes 4 at once. Eleven
// VARs live across it fit, twelve are refused at its line (message 146), as in a nest of loops that the
// random programs once made. a_k = user register (k mod 4) + k; user register 1 reads 3.
TEST(LoopValuesTest, ValuesLiveBesideTheWidestExpressionShareFifteenRegisters) {
    const auto program = [](int count) {
        std::string source = "cvar c2 = 2;\n";
        std::string sum;
        for (int k = 0; k < count; ++k) {
            source += "var a" + std::to_string(k) + " = getUserReg(" + std::to_string(k % 4) + ") + " +
                      std::to_string(k) + ";\n";
            sum += (k > 0 ? " + a" : "a") + std::to_string(k);
        }
        return source + "setDIO((((getUserReg(3) + (-2147483648 / -1)) != 1) || (c2 < (getDIO() | -578892))));\n" +
               "setDIO(" + sum + ");\n";
    };
    const testing::ProgramEffects eleven = testing::programEffects(program(11), {{1, 3}});
    EXPECT_EQ(eleven.stores, (std::vector<std::string>{"dio 1", "dio 64"})) << eleven.asmText;

    testing::CompileSession session;
    const testing::CompiledProgram twelve = testing::compileProgram(program(12));
    EXPECT_NE(twelve.failure, "");
    EXPECT_NE(twelve.messages.find("Compiler Error (line: 14): run out of free registers"), std::string::npos)
        << twelve.messages;
}

}  // namespace
}  // namespace kelvor
