#include "ProgramEffects.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// Programs whose effects were worked out by hand from the language alone, run from the written image on
// the executor. The inputs: DIO reads 10, user register 1 reads 3, every other user register 0.
struct HandCase {
    const char* source;
    std::vector<std::string> stores;
};

void expectEffects(const std::vector<HandCase>& cases) {
    const std::map<uint32_t, uint32_t> inputs{{32, 10}, {1, 3}};
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.source);
        const testing::ProgramEffects effects = testing::programEffects(c.source, inputs);
        EXPECT_EQ(effects.stores, c.stores) << effects.asmText;
    }
}

TEST(HandComputedProgramsTest, Loops) {
    expectEffects({
        {"var s = 0; var i; for (i = 0; i < 5; i++) { s = s + i; } setUserReg(0, s);", {"user 0 10"}},
        {"var s = 0; var i = 10; while (i > 0) { s = s + 1; i = i - 3; } setUserReg(0, s); setUserReg(1, i);",
         {"user 0 4", "user 1 -2"}},
        {"var n = 0; do { n = n + 2; } while (n < 7); setUserReg(0, n);", {"user 0 8"}},
        {"var c = 0; repeat (5) { c = c + 3; } setUserReg(0, c);", {"user 0 15"}},
        // A count read at run time that is 0 runs no pass.
        {"var c = 7; repeat (getUserReg(2)) { c = 0; } setUserReg(0, c);", {"user 0 7"}},
        {"var t = 0; var i; var j;\nfor (i = 0; i < 3; i++) { for (j = 0; j < 4; j++) { t = t + 1; } }\n"
         "setUserReg(0, t); setUserReg(1, i * 10 + j);",
         {"user 0 12", "user 1 34"}},
        {"var i = getUserReg(1); while (i) { setDIO(i); i = i - 1; }", {"dio 3", "dio 2", "dio 1"}},
        {"var i = 0; var s = 0; while (i < 10 && s < 6) { s = s + i; i++; } setUserReg(0, s); setUserReg(1, i);",
         {"user 0 6", "user 1 4"}},
        {"var i; var s = 0; for (i = 3; i >= -2; i--) { s = s + i; } setUserReg(0, s); setUserReg(1, i);",
         {"user 0 3", "user 1 -3"}},
        {"var n = 0;\ntop: n = n + 5;\nif (n < 20) { goto top; }\nsetUserReg(0, n);", {"user 0 20"}},
        {"var a = 0; var b = 1; var t; var i;\nfor (i = 0; i < 10; i++) { t = a + b; a = b; b = t; }\n"
         "setUserReg(0, a); setUserReg(1, b);",
         {"user 0 55", "user 1 89"}},
        {"var m = 0; var i; var v;\nfor (i = 0; i < 4; i++) { v = (i * 7) & 5; if (v > m) { m = v; } }\n"
         "setUserReg(0, m);",
         {"user 0 5"}},
    });
}

// Far more statements than registers, each with a temporary that a shift computes ("b * 3" is b << 1 plus
// b): every temporary's register must be free again after its statement.
TEST(HandComputedProgramsTest, StraightLinesOutnumberTheRegisters) {
    std::string source = "var a = 1; var b = 2; var c = 3;\n";
    int32_t a = 1;
    const int32_t b = 2;
    int32_t c = 3;
    for (int line = 0; line < 60; ++line) {
        if (line % 2 == 0) {
            source += "a = a + b * 3;\n";
            a += b * 3;
        } else {
            source += "c = c - a;\n";
            c -= a;
        }
    }
    source += "setUserReg(0, a); setUserReg(1, c);";
    const std::string storeA = "user 0 " + std::to_string(a);
    const std::string storeC = "user 1 " + std::to_string(c);
    expectEffects({{source.c_str(), {storeA, storeC}}});
}

TEST(HandComputedProgramsTest, Branches) {
    expectEffects({
        {"var x = getUserReg(1); if (x > 2) { setDIO(1); } else { setDIO(2); }", {"dio 1"}},
        {"var x = getDIO();\nif (x < 5) { setUserReg(0, 1); } else if (x < 15) { setUserReg(0, 2); } "
         "else { setUserReg(0, 3); }",
         {"user 0 2"}},
        {"var a = getUserReg(1); var b = getUserReg(2);\n"
         "setDIO((a > 2) && (b == 0)); setDIO((a < 2) || (b != 0)); setDIO(!a);",
         {"dio 1", "dio 0", "dio 0"}},
        {"var x; if (getDIO() == 10) { x = 5; } else { x = 6; } setUserReg(0, x + x);", {"user 0 10"}},
        {"const on = 0; if (on) { setDIO(1); } else { setDIO(2); }", {"dio 2"}},
        {"var x = getUserReg(1); if (x == 3) { x = 7; } setDIO(x);", {"dio 7"}},
    });
}

TEST(HandComputedProgramsTest, Switches) {
    expectEffects({
        // A case runs alone: there is no fall-through into the next.
        {"switch (getUserReg(1)) { case 1: setDIO(10); case 3: setDIO(30); default: setDIO(99); }", {"dio 30"}},
        {"switch (getDIO()) { case 1: setDIO(1); default: setDIO(2); }", {"dio 2"}},
        {"switch (getDIO()) { case 0: setDIO(5); } setUserReg(0, 1);", {"user 0 1"}},
        {"var i; for (i = 0; i < 4; i++) { switch (i) { case 0: setDIO(100); case 2: setDIO(102); "
         "default: setDIO(i); } }",
         {"dio 100", "dio 1", "dio 102", "dio 3"}},
        {"const k = 2; switch (k) { case 1: setDIO(1); case 2: setDIO(2); }", {"dio 2"}},
        {"var x; switch (getUserReg(1)) { case 3: x = 30; default: x = 1; } setUserReg(0, x + 1);", {"user 0 31"}},
    });
}

TEST(HandComputedProgramsTest, UserFunctions) {
    expectEffects({
        {"var twice(var x) { return x + x; }\nsetUserReg(0, twice(getUserReg(1)) + 1);", {"user 0 7"}},
        {"void pulse(var v) { setDIO(v); setDIO(0); }\npulse(4); pulse(getUserReg(1));",
         {"dio 4", "dio 0", "dio 3", "dio 0"}},
        {"var sign(var x) { if (x < 0) { return -1; } if (x == 0) { return 0; } return 1; }\n"
         "setUserReg(0, sign(getUserReg(1))); setUserReg(1, sign(0 - getUserReg(1))); "
         "setUserReg(2, sign(getUserReg(2)));",
         {"user 0 1", "user 1 -1", "user 2 0"}},
        {"var add1(var x) { return x + 1; }\nvar add2(var x) { return add1(add1(x)); }\n"
         "setUserReg(0, add2(add2(getUserReg(1))));",
         {"user 0 7"}},
        // Arguments are passed by value.
        {"void clobber(var x) { x = 100; }\nvar y = 5; clobber(y); setUserReg(0, y);", {"user 0 5"}},
        {"var sum(var n) { var s = 0; var i; for (i = 1; i <= n; i++) { s = s + i; } return s; }\n"
         "setUserReg(0, sum(getUserReg(1))); setUserReg(1, sum(4));",
         {"user 0 6", "user 1 10"}},
    });
}

TEST(HandComputedProgramsTest, Shadowing) {
    expectEffects({
        {"var x = 1; if (getUserReg(1)) { var x = 2; setDIO(x); } setDIO(x);", {"dio 2", "dio 1"}},
        {"var x = 10; var i; for (i = 0; i < 2; i++) { var x = i; setDIO(x); } setDIO(x);",
         {"dio 0", "dio 1", "dio 10"}},
        {"var x = 4;\nvar f(var y) { var x = y + 1; return x; }\nsetUserReg(0, f(x)); setUserReg(1, x);",
         {"user 0 5", "user 1 4"}},
        {"var x = 1; var i; for (i = 0; i < 3; i++) { if (i == 1) { var x = 50; x = x + i; setDIO(x); } "
         "x = x + 1; } setDIO(x);",
         {"dio 51", "dio 4"}},
    });
}

// An assignment's value is the value assigned, as in C: the inner assignment of a chain happens too.
TEST(HandComputedProgramsTest, ChainedAssignments) {
    expectEffects({
        {"var a = 1; var b = 2;\na = b = 5;\nsetUserReg(0, a); setUserReg(1, b);", {"user 0 5", "user 1 5"}},
        {"var b;\nvar a = b = 5;\nsetUserReg(0, a); setUserReg(1, b);", {"user 0 5", "user 1 5"}},
        {"var a = 0; var j = 0; var i;\nfor (i = 0; i < 3; i++) { a = j = j + 10; }\n"
         "setUserReg(0, a); setUserReg(1, j);",
         {"user 0 30", "user 1 30"}},
        {"var a; var b; var c;\na = b = c = getUserReg(1) + 1;\nsetDIO(a); setDIO(b); setDIO(c);",
         {"dio 4", "dio 4", "dio 4"}},
        {"var a;\nvar b = (a = getUserReg(1)) * 2;\nsetDIO(a); setDIO(b);", {"dio 3", "dio 6"}},
        {"cvar c = 0; var a;\na = c = 7;\nsetDIO(a); setDIO(c);", {"dio 7", "dio 7"}},
        {"var a = 0;\nif (a = getUserReg(1)) { setDIO(a); }", {"dio 3"}},
    });
}

TEST(HandComputedProgramsTest, AChainedAssignmentOfAVarToACompileTimeVariableIsRefused) {
    const testing::ProgramEffects effects = testing::programEffects("cvar c = 0; var a;\nc = a = 7;\nsetDIO(c);");
    ASSERT_EQ(effects.stores.size(), 1u);
    EXPECT_NE(effects.stores[0].find("Compiler Error (line: 2): can't assign a VAR to a CVAR variable"),
              std::string::npos)
        << effects.stores[0];
}

TEST(HandComputedProgramsTest, ConstantsAtTheSignedAndUnsignedEdges) {
    expectEffects({
        {"setDIO(0xFFFFFFFF);", {"dio -1"}},
        {"setDIO(0x7FFFFFFF + 1);", {"dio -2147483648"}},
        {"setDIO(-1 & 0xFF);", {"dio 255"}},
        {"setDIO(3000000000);", {"dio -1294967296"}},
        {"setDIO(-2147483648);", {"dio -2147483648"}},
        {"const big = 0x80000000; var x = getUserReg(1); setDIO(x + big);", {"dio -2147483645"}},
        {"var x = getUserReg(1); setDIO(x - 4);", {"dio -1"}},
        {"var x = 0 - getUserReg(1); setDIO(x < 0); setDIO(x > 2);", {"dio 1", "dio 0"}},
        {"const a = 1 << 31; setDIO(a);", {"dio -2147483648"}},
        {"cvar c = 5; c = c * 3; setDIO(c);", {"dio 15"}},
        {"const k = 7; setDIO((k * 6) >> 1);", {"dio 21"}},
        {"var x = getDIO(); setDIO(x & 0xFFFF0000 | 0x1234);", {"dio 4660"}},
        {"var x = getDIO(); setDIO(x | 0x80000000);", {"dio -2147483638"}},
        // ~, & and | give unsigned constants; a condition, a case or an alternative takes one from 2^31 up
        // as it takes the literal.
        {"if (~0) { setDIO(1); } else { setDIO(2); }", {"dio 1"}},
        {"setDIO(!(0x80000000 | 0));", {"dio 0"}},
        {"var b = (0xF0000000 | 0) && getUserReg(1); setDIO(b);", {"dio 1"}},
        {"var x = getUserReg(1); setDIO(x ? ~0 : 0x80000000 | 0);", {"dio -1"}},
        {"switch (~0) { case 0xFFFFFFFF: setDIO(1); default: setDIO(2); }", {"dio 1"}},
        {"var x = getDIO() | 0xFFFFFFF0;\n"
         "switch (x) { case ~0: setDIO(1); case 0xFFFFFFF0 | 0xA: setDIO(2); default: setDIO(3); }",
         {"dio 2"}},
    });
}

// Programs as lab users write them, mixing the shapes that once went wrong without a word: bare `var x;`
// loop counters, factors and comparisons at the 32-bit edges, chained assignments, switches in loops, user
// functions, counters near the largest VAR.
TEST(HandComputedProgramsTest, UserStylePrograms) {
    expectEffects({
        {"var i; var s = 0;\nfor (i = 1; i <= 10; i++) { s = s + i * 3; }\nsetUserReg(0, s);",
         {"user 0 165"}},
        // 3 x (2^31 - 1) and 3 x -2^31 and 3 x 3e9, modulo 2^32.
        {"var x = getUserReg(1);\nsetUserReg(0, x * 0x7FFFFFFF);\nsetUserReg(1, x * -2147483648);\n"
         "setUserReg(2, x * 3000000000);",
         {"user 0 2147483645", "user 1 -2147483648", "user 2 410065408"}},
        {"var a; var b;\na = b = 5;\nsetUserReg(0, a + b);", {"user 0 10"}},
        {"var a = 0; var b = 0; var i;\nfor (i = 0; i < 5; i++) { a = b = a + i; }\nsetUserReg(0, a); "
         "setUserReg(1, b);",
         {"user 0 10", "user 1 10"}},
        {"var n = 0; var i;\nfor (i = 0; i < getUserReg(1); i++) {\n"
         "  switch (i) { case 0: n = n + 1; case 1: n = n + 10; default: n = n + 100; }\n}\nsetUserReg(0, "
         "n);",
         {"user 0 111"}},
        {"var f(var a, var b) { return a * 2 + b; }\nsetUserReg(0, f(getUserReg(1), 4));", {"user 0 10"}},
        {"var x = getDIO(); var y = 0;\nwhile (x > 0) { y = y + (x & 1); x = x >> 1; }\nsetUserReg(0, y);",
         {"user 0 2"}},
        {"var x = getUserReg(1) - 4;\nif (x < 0) { setUserReg(0, -x); } else { setUserReg(0, x); }",
         {"user 0 1"}},
        // -2^31 < 5, and -7 >= 2^31 - 1 does not hold.
        {"var x = getUserReg(2) - 2147483647 - 1;\nsetUserReg(0, x < 5);\nsetUserReg(1, getUserReg(1) - 10 "
         ">= 2147483647);",
         {"user 0 1", "user 1 0"}},
        {"var t = 0;\nrepeat (3) { var k; k = t * 2; t = k + 1; }\nsetUserReg(0, t);", {"user 0 7"}},
        {"var c = 0; var i; var j;\nfor (i = 0; i < 3; i++) { for (j = i; j < 3; j++) { c = c + 1; } "
         "}\nsetUserReg(0, c);",
         {"user 0 6"}},
        {"var x = getUserReg(1);\nvar y = x > 2 ? x * 100 : -1;\nsetUserReg(0, y);", {"user 0 300"}},
        {"var x = getDIO();\ndo { x = x - 3; } while (x >= 0);\nsetUserReg(0, x);", {"user 0 -2"}},
        {"var x = getUserReg(1);\nsetUserReg(0, (x << 30) >> 30);", {"user 0 -1"}},
        {"var s = 0; var i = 0;\nagain: s = s + i; i = i + 1;\nif (i < 4) { goto again; }\nsetUserReg(0, s);",
         {"user 0 6"}},
        {"cvar k; var s = 0;\nfor (k = 0; k < 4; k = k + 1) { s = s + k; }\nsetUserReg(0, s);", {"user 0 6"}},
        {"var x = getUserReg(1);\nswitch (x) { case 1: setUserReg(0, 10); case 3: setUserReg(0, 30); "
         "default: setUserReg(0, -1); }",
         {"user 0 30"}},
        {"var x = ~getUserReg(1);\nsetUserReg(0, x); setUserReg(1, -x * 5);", {"user 0 -4", "user 1 20"}},
        // A counter that runs up to the largest VAR: the last test compares 2^31 - 1 with 2^31 - 1.
        {"var i; var last = 0;\nfor (i = 2147483645; i > 0 && i < 2147483647; i++) { last = i; }\n"
         "setUserReg(0, last); setUserReg(1, i);",
         {"user 0 2147483646", "user 1 2147483647"}},
        {"var i; var n = 0;\nfor (i = -2147483647; i < -2147483640; i = i + 3) { n = n + 1; }\nsetUserReg(0, "
         "n);",
         {"user 0 3"}},
    });
}

}  // namespace
}  // namespace kelvor
