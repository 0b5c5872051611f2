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
    std::string source;
    std::vector<std::string> stores;
    // What the plays read from wave memory, as `ProgramEffects::played` gives it.
    std::vector<std::string> played = {};
};

void expectEffects(const std::vector<HandCase>& cases) {
    const std::map<uint32_t, uint32_t> inputs{{32, 10}, {1, 3}};
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.source);
        const testing::ProgramEffects effects = testing::programEffects(c.source, inputs);
        EXPECT_EQ(effects.stores, c.stores) << effects.asmText;
        EXPECT_EQ(effects.played, c.played) << effects.asmText;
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

// A second round of user programs around the 32-bit edges: factors, quotients, shifts and comparisons whose
// values lie 2^31 apart, in the statements users put them in.
TEST(HandComputedProgramsTest, UserStyleProgramsAtThe32BitEdges) {
    expectEffects({
        // 3 x 2^31 = 2^32 + 2^31; the sign bit shifted down fills the word.
        {"var x = getUserReg(1);\nvar big = x * 2147483648;\n"
         "if (big == 0x80000000) { setUserReg(0, 1); } else { setUserReg(0, 2); }\nsetUserReg(1, big >> 31);",
         {"user 0 1", "user 1 -1"}},
        // 3 x (2^31 + 1) is 2^31 + 3 modulo 2^32; twice that is 6.
        {"var x = getUserReg(1); var s = 0; var i;\nfor (i = 0; i < 2; i++) { s = s + x * 0x80000001; }\n"
         "setUserReg(0, s);",
         {"user 0 6"}},
        // 4 x 3e9 = 12e9 = 2 x 2^32 + 3410065408, and its negative 3 x 2^32 - 12e9.
        {"var x = getUserReg(1) + 1;\nsetUserReg(0, x * 3000000000);\nsetUserReg(1, x * -3000000000);",
         {"user 0 -884901888", "user 1 884901888"}},
        {"var x = getDIO();\nsetUserReg(0, x * 0xFFFFFFFF);\nsetUserReg(1, x * 4294967295 + x);",
         {"user 0 -10", "user 1 0"}},
        // -3 x 2^31 = 2^31 - 2 x 2^32; -3 x (2^32 - 1) = 3 - 3 x 2^32; -3 x (2^31 + 1) = 2^31 - 3 - 2 x 2^32.
        {"var x = getUserReg(1);\nsetUserReg(0, x * -2147483648);\nsetUserReg(1, x * -4294967295);\n"
         "setUserReg(2, -2147483649 * x);",
         {"user 0 -2147483648", "user 1 3", "user 2 2147483645"}},
        // Quotients of constants: 65535 x 65537 = 2^32 - 1.
        {"var x = getUserReg(1);\nsetUserReg(0, x * (4294967295 / 65535));\nsetUserReg(1, x + -4294967296 / "
         "2);\n"
         "setUserReg(2, x - 3000000000 / 3);",
         {"user 0 196611", "user 1 -2147483645", "user 2 -999999997"}},
        // A count acts modulo 32: 1 << 32 is 1, 1 << 33 is 2.
        {"var i;\nfor (i = 30; i < 34; i++) { setDIO(1 << i); }",
         {"dio 1073741824", "dio -2147483648", "dio 1", "dio 2"}},
        {"var x = getUserReg(1);\nsetUserReg(0, x << 31);\nsetUserReg(1, x << 32);\nsetUserReg(2, (x << 33) "
         ">> 1);",
         {"user 0 -2147483648", "user 1 3", "user 2 3"}},
        {"var x = 1; var i; var s = 0;\nfor (i = 30; i < 34; i++) { s = s + ((x << i) >> 31); "
         "}\nsetUserReg(0, s);",
         {"user 0 -1"}},
        // lo = -2^31 + 4 and hi = 2^31 - 1 lie 2^32 - 5 apart.
        {"var lo = getUserReg(1) - 2147483647;\nvar hi = getUserReg(1) + 2147483644;\nsetUserReg(0, lo < "
         "hi);\n"
         "setUserReg(1, hi - lo);\nif (hi > lo) { setDIO(1); } else { setDIO(2); }",
         {"user 0 1", "user 1 -5", "dio 1"}},
        {"var x = getUserReg(2) - 2147483648;\nsetUserReg(0, x <= -2147483648);\nsetUserReg(1, x >= "
         "0x7FFFFFFF);\n"
         "setUserReg(2, x != 0x80000000);",
         {"user 0 1", "user 1 0", "user 2 0"}},
        // The smallest of four values spread over the whole range.
        {"var m = 2147483647; var v; var i;\nfor (i = 0; i < 4; i++) {\n"
         "  switch (i) { case 0: v = 5; case 1: v = -2147483647 - 1; case 2: v = 2147483647; default: v = "
         "-5; }\n"
         "  if (v < m) { m = v; }\n}\nsetUserReg(0, m);",
         {"user 0 -2147483648"}},
        // 3 x 2^30 = 0xC0000000.
        {"var x = getUserReg(1) * 0x40000000;\nswitch (x) { case 0x40000000: setDIO(1); case 0x80000000: "
         "setDIO(2); "
         "case 0xC0000000: setDIO(3); case -1: setDIO(4); default: setDIO(5); }",
         {"dio 3"}},
    });
}

// What the language has no instruction for is refused with its message, not compiled into something else.
TEST(HandComputedProgramsTest, WhatAVarCannotDoIsRefusedWithItsMessage) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"var x = getUserReg(1);\nsetUserReg(0, x / 2);",
         "division is not supported for VAR, only for CONST"},
        {"var x = getUserReg(1);\nsetUserReg(0, x * (4294967295 / 2));",
         "a VAR variable can just be multiplied with a natural number"},
        {"var x = getUserReg(1);\nsetUserReg(0, x * (7 / 0));", "division by zero"},
        {"var x = getUserReg(1); var y = getDIO();\nsetUserReg(0, x * y);",
         "can't multiply a VAR and a VAR variable"},
        {"var i = 0;\nwhile (1) { if (i == 2) { break; } i++; }", "break is not yet supported"},
    };
    for (const auto& [source, message] : cases) {
        SCOPED_TRACE(source);
        const testing::ProgramEffects effects = testing::programEffects(source);
        ASSERT_EQ(effects.stores.size(), 1u);
        EXPECT_NE(effects.stores[0].find(std::string("Compiler Error (line: 2): ") + message),
                  std::string::npos)
            << effects.stores[0];
    }
}

TEST(HandComputedProgramsTest, UserStyleProgramsWithChainsFunctionsAndCases) {
    expectEffects({
        // A bare var first written in a loop, on some passes only.
        {"var x; var i;\nfor (i = 0; i < 6; i++) { if (i & 1) { x = i; } }\nsetUserReg(0, x);", {"user 0 5"}},
        {"var last; var n = getUserReg(1);\nwhile (n > 0) { last = n; n = n - 1; }\n"
         "setUserReg(0, last); setUserReg(1, n);",
         {"user 0 1", "user 1 0"}},
        {"var acc = 0; var t;\nrepeat (4) { t = acc + 1; acc = t * 2; }\nsetUserReg(0, acc); setUserReg(1, "
         "t);",
         {"user 0 30", "user 1 15"}},
        {"var a; var b; var c = 0; var i;\nfor (i = 0; i < 3; i++) { a = b = i * 2; c = c + a + b; }\n"
         "setUserReg(0, a); setUserReg(1, b); setUserReg(2, c);",
         {"user 0 4", "user 1 4", "user 2 12"}},
        {"var x; var y; var k = 0;\ndo { x = y = k = k + 5; } while (k < 12);\nsetUserReg(0, x + y + k);",
         {"user 0 45"}},
        // The condition assigns on every test, the last one included.
        {"var n = getUserReg(1); var a; var b = 7; var c = 0;\nwhile ((a = n) > 0) { b = n = n - 1; c = c + "
         "1; }\n"
         "setUserReg(0, a); setUserReg(1, b); setUserReg(2, c);",
         {"user 0 0", "user 1 0", "user 2 3"}},
        // f(x) = 3 (x + 1) - (x + 1) = 2x + 2.
        {"var triple(var x) { return x + x + x; }\nvar inc(var x) { return x + 1; }\n"
         "var f(var x) { return triple(inc(x)) - inc(x); }\nsetUserReg(0, f(getUserReg(1))); setUserReg(1, "
         "f(f(2)));",
         {"user 0 8", "user 1 14"}},
        {"void emit(var v) { setDIO(v); }\nvoid twice(var v) { emit(v); emit(v + 1); }\n"
         "var i;\nfor (i = 0; i < 2; i++) { twice(i * 10); }",
         {"dio 0", "dio 1", "dio 10", "dio 11"}},
        // A return from inside a loop leaves the loop and the function.
        {"var firstOver(var limit) { var i; for (i = 0; i < 100; i++) { if (i * 3 > limit) { return i; } } "
         "return -1; }\nsetUserReg(0, firstOver(getDIO())); setUserReg(1, firstOver(400));",
         {"user 0 4", "user 1 -1"}},
        // Cases 0 to 9 add 1 to 512, 11 and 12 add 2048 and 4096; 10 and 13 take the default.
        {"var s = 0; var i;\nfor (i = 0; i < 14; i++) {\n  switch (i) {\n"
         "    case 0: s = s + 1;\n    case 1: s = s + 2;\n    case 2: s = s + 4;\n    case 3: s = s + 8;\n"
         "    case 4: s = s + 16;\n    case 5: s = s + 32;\n    case 6: s = s + 64;\n    case 7: s = s + "
         "128;\n"
         "    case 8: s = s + 256;\n    case 9: s = s + 512;\n    case 11: s = s + 2048;\n"
         "    case 12: s = s + 4096;\n    default: s = s + 65536;\n  }\n}\nsetUserReg(0, s);",
         {"user 0 138239"}},
        {"var x = getUserReg(1);\nvar y = x > 2 ? (x < 5 ? 10 : 20) : 30;\nvar z = getUserReg(2) ? 1 : x == "
         "3 ? 2 : 3;\n"
         "setUserReg(0, y); setUserReg(1, z);",
         {"user 0 10", "user 1 2"}},
        {"var i; var s = 0;\nfor (i = 0; i < 5; i++) { s = s + (i & 1 ? i : -i); }\nsetUserReg(0, s);",
         {"user 0 -2"}},
        // A user register written is read back; the DIO input reads the input, not what was written.
        {"setUserReg(5, getDIO() * 2);\nsetUserReg(6, getUserReg(5) + 1);\nsetDIO(getUserReg(6));\n"
         "setID(getDIO() + getUserReg(1));",
         {"user 5 20", "user 6 21", "dio 21", "id 13"}},
    });
}

// ones(131072) is 262144 units of the waveform image, twice the wave memory, behind the image's head of 128
// units: every play streams all of it through the double buffer, on every pass of whatever loop stands around
// it.
TEST(HandComputedProgramsTest, ALongWaveformPlaysEverySampleInUserLoops) {
    const std::string wave = "wave w = ones(131072);\n";
    const auto whole = [](int plays) { return std::vector<std::string>(plays, "262144 from 128"); };
    expectEffects({
        {wave + "var i;\nfor (i = 0; i < getUserReg(1); i = i + 1) { playWave(w); setDIO(i); }",
         {"dio 0", "dio 1", "dio 2"},
         whole(3)},
        {wave + "var n = getDIO();\nwhile (n > 7) { playWave(w); n = n - 1; }\nsetUserReg(0, n);",
         {"user 0 7"},
         whole(3)},
        {wave + "var k = 0;\ndo { playWave(w); k = k + 2; } while (k < 5);\nsetUserReg(0, k);",
         {"user 0 6"},
         whole(3)},
        {wave + "repeat (2) { playWave(w); if (getUserReg(1) == 3) { playWave(w); } }", {}, whole(4)},
        {wave + "var n = 0;\nstart:\nplayWave(w);\nn++;\nif (n < getUserReg(1)) { goto start; "
                "}\nsetUserReg(0, n);",
         {"user 0 3"},
         whole(3)},
        {wave + "var i; var j;\nfor (i = 0; i < 2; i++) {\n  playWave(w);\n  for (j = 0; j < 2; j++) { "
                "playWave(w); }\n}",
         {},
         whole(6)},
        {wave +
             "void burst(var v) { playWave(w); setDIO(v); }\nvar i;\nfor (i = 0; i < 3; i++) { burst(i); }",
         {"dio 0", "dio 1", "dio 2"},
         whole(3)},
        // A goto out of an endless loop, where C would break.
        {wave + "var i = 0;\nwhile (1) { if (i == 2) { goto out; } playWave(w); i++; }\nout: setDIO(i);",
         {"dio 2"},
         whole(2)},
        // 98304 samples: half as long again as the wave memory.
        {"wave w = ones(98304);\nvar i;\nfor (i = 0; i < 2; i++) { playWave(w); }\nplayWave(w);",
         {},
         std::vector<std::string>(3, "196608 from 128")},
    });
}

// AWG_RATE_28MHZ is rate 6, AWG_RATE_14MHZ rate 7: each play plays at the rate last set on its path.
TEST(HandComputedProgramsTest, APlayAfterASetRateInABranchPlaysAtThatRate) {
    const std::string header = "wave s = ones(32);\nvar c = getUserReg(1);\n";
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"if (c > 2) { setRate(AWG_RATE_28MHZ); } else { setRate(AWG_RATE_14MHZ); }\nplayWave(s);\n"
         "if (c > 5) { setRate(0); }\nplayWave(s);",
         {"play at rate 6", "play at rate 6"}},
        {"var i;\nfor (i = 0; i < 3; i++) { if (i == 1) { setRate(AWG_RATE_28MHZ); } playWave(s); }",
         {"play at rate 0", "play at rate 6", "play at rate 6"}},
        {"switch (c) { case 3: setRate(AWG_RATE_14MHZ); default: setRate(AWG_RATE_28MHZ); }\nplayWave(s);\n"
         "setRate(0);\nplayWave(s);",
         {"play at rate 7", "play at rate 0"}},
    };
    for (const auto& [program, rates] : cases) {
        const std::string source = header + program;
        SCOPED_TRACE(source);
        const testing::ProgramEffects effects = testing::programEffects(source, {{1, 3}});
        EXPECT_EQ(effects.stores, std::vector<std::string>{}) << effects.asmText;
        EXPECT_EQ(effects.rates, rates) << effects.asmText;
    }
}

}  // namespace
}  // namespace kelvor
