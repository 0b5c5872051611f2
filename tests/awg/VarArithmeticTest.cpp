#include "ProgramEffects.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// Register arithmetic run from the written image on the executor: a VAR holds 32 bits, so every result is
// the exact result modulo 2^32. User register 1 holds the operand x.
std::vector<std::string> effectsWithX(const std::string& source, uint32_t x) {
    return testing::programEffects(source, {{1, x}}).stores;
}

std::string userZero(uint64_t value) {
    return "user 0 " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

TEST(VarArithmeticTest, AProductByAnyWholeConstantIsTheProductModulo2To32) {
    struct Factor {
        const char* text;
        int64_t value;
    };
    const std::vector<Factor> factors{
        {"2147483648", 2147483648LL},       {"2147483649", 2147483649LL},  {"3000000000", 3000000000LL},
        {"4294967295", 4294967295LL},       {"0xFFFFFFFF", 4294967295LL},  {"0x80000001", 2147483649LL},
        {"-2147483648", -2147483648LL},     {"-2147483649", -2147483649LL}, {"-3000000000", -3000000000LL},
        {"-4294967295", -4294967295LL},     {"0", 0},                      {"-1", -1},
        {"-3", -3},                         {"4294967296", 4294967296LL},  {"4294967299", 4294967299LL},
        {"0x7FFFFFFF", 2147483647LL},       {"6", 6},                      {"1", 1},
    };
    std::mt19937 random(109);
    std::vector<uint32_t> xs{0, 1, 0xFFFFFFFFu, 0x80000000u};
    for (int i = 0; i < 4; ++i) {
        xs.push_back(static_cast<uint32_t>(random()));
    }
    for (const Factor& factor : factors) {
        for (const uint32_t x : xs) {
            const std::string source =
                "var x = getUserReg(1);\nsetUserReg(0, x * " + std::string(factor.text) + ");\n";
            SCOPED_TRACE(source + " x = " + std::to_string(x));
            const uint64_t product = static_cast<uint64_t>(x) * static_cast<uint64_t>(factor.value);
            EXPECT_EQ(effectsWithX(source, x), std::vector<std::string>{userZero(product)});
            // The constant on the left multiplies the same.
            EXPECT_EQ(effectsWithX("var x = getUserReg(1);\nsetUserReg(0, " + std::string(factor.text) + " * x);\n", x),
                      std::vector<std::string>{userZero(product)});
        }
    }
}

// Sums, differences, bitwise operations and assignments are taken modulo 2^32 like products: a constant
// beyond 32 bits meets the register as its residue. It used to be replaced by 0x80000000 with only a
// warning ("undefined value, out of range"): x + 2^32 gave x + 2^31.
TEST(VarArithmeticTest, AConstantBeyond32BitsMeetsAVarAsItsResidue) {
    struct Case {
        const char* expression;
        uint64_t (*expected)(uint64_t x);
    };
    const std::vector<Case> cases{
        {"x + 4294967296", +[](uint64_t x) -> uint64_t { return x; }},
        {"4294967299 + x", +[](uint64_t x) -> uint64_t { return x + 3; }},
        {"x + 1e12", +[](uint64_t x) -> uint64_t { return x + 1000000000000ULL; }},
        {"x + -4294967297", +[](uint64_t x) -> uint64_t { return x - 1; }},
        {"x - 4294967296", +[](uint64_t x) -> uint64_t { return x; }},
        {"x - 0x1FFFFFFFF", +[](uint64_t x) -> uint64_t { return x + 1; }},
        {"x - -6442450944", +[](uint64_t x) -> uint64_t { return x + 0x80000000ULL; }},
        {"8589934597 - x", +[](uint64_t x) -> uint64_t { return 5 - x; }},
        {"x & 0x1FFFFFFF0", +[](uint64_t x) -> uint64_t { return x & 0xFFFFFFF0ULL; }},
        {"4294967296 | x", +[](uint64_t x) -> uint64_t { return x; }},
        {"x | 0x100000001", +[](uint64_t x) -> uint64_t { return x | 1; }},
    };
    for (const Case& c : cases) {
        for (const uint32_t x : {0u, 3u, 0x80000000u, 0xFFFFFFFFu, 0x9E3779B9u}) {
            const std::string source =
                "var x = getUserReg(1);\nsetUserReg(0, " + std::string(c.expression) + ");\n";
            SCOPED_TRACE(source + " x = " + std::to_string(x));
            const testing::ProgramEffects effects = testing::programEffects(source, {{1, x}});
            EXPECT_EQ(effects.stores, std::vector<std::string>{userZero(c.expected(x))});
        }
    }
    for (const auto& [assigned, expected] :
         std::vector<std::pair<const char*, uint64_t>>{{"4294967296", 0},
                                                       {"0x100000005", 5},
                                                       {"-4294967297", 0xFFFFFFFFULL},
                                                       {"3000000000", 3000000000ULL}}) {
        const std::string source = "var y = 1;\ny = " + std::string(assigned) + ";\nsetUserReg(0, y);\n";
        SCOPED_TRACE(source);
        const testing::ProgramEffects effects = testing::programEffects(source);
        EXPECT_EQ(effects.stores, std::vector<std::string>{userZero(expected)});
    }
}

TEST(VarArithmeticTest, ConstantsAtThe32BitEdgesFoldBeforeTheyMeetAVar) {
    // Division and remainder exist for constants only; their results meet a VAR as a register holds them.
    const uint32_t x = 0x9E3779B9u;
    const std::vector<std::pair<const char*, uint64_t>> cases{
        {"x * (4294967296 / 2)", uint64_t{x} * 2147483648ULL},
        {"x * (0xFFFFFFFF / 0xFFFFFFFF)", x},
        {"x * (0xFFFFFFFF / 3)", uint64_t{x} * 1431655765ULL},
        {"x * (-2147483648 / -1)", uint64_t{x} * 2147483648ULL},
        {"x + 4294967295 / 2", uint64_t{x} + 2147483647ULL},
        {"x - 0xFFFFFFFF / 1", uint64_t{x} + 1},
        {"x + 0xFFFFFFFF % 7", uint64_t{x} + 4294967295ULL % 7},
        {"x * (1 << 31)", uint64_t{x} * 0x80000000ULL},
    };
    for (const auto& [expression, expected] : cases) {
        const std::string source = "var x = getUserReg(1);\nsetUserReg(0, " + std::string(expression) + ");\n";
        SCOPED_TRACE(source);
        EXPECT_EQ(effectsWithX(source, x), std::vector<std::string>{userZero(expected)});
    }
}

// A count acts as |count| mod 32 bits, against the operator's direction when negative, whether it is known
// when compiling or read at run time: a multiple of 32 shifts nothing, 33 shifts by one.
TEST(VarArithmeticTest, ShiftsBy32AndMoreTakeTheCountModulo32) {
    const auto expected = [](uint32_t x, int32_t count, bool right) {
        const int32_t bits = static_cast<int32_t>(std::abs(static_cast<int64_t>(count)) % 32);
        const bool towardsRight = count >= 0 ? right : !right;
        return towardsRight ? static_cast<uint32_t>(static_cast<int32_t>(x) >> bits) : x << bits;
    };
    for (const int32_t count : {0, 1, 31, 32, 33, 63, 64, 100, -1, -32, -33, -64}) {
        for (const bool right : {false, true}) {
            for (const uint32_t x : {0x9E3779B9u, 5u}) {
                const std::string op = right ? " >> " : " << ";
                const std::string atRunTime =
                    "var x = getUserReg(1);\nvar n = getUserReg(2);\nsetUserReg(0, x" + op + "n);\n";
                const std::string constant =
                    "var x = getUserReg(1);\nsetUserReg(0, x" + op + "(" + std::to_string(count) + "));\n";
                const std::vector<std::string> stores{userZero(expected(x, count, right))};
                for (const std::string& source : {atRunTime, constant}) {
                    SCOPED_TRACE(source + " x = " + std::to_string(x) + ", n = " + std::to_string(count));
                    EXPECT_EQ(testing::programEffects(source, {{1, x}, {2, static_cast<uint32_t>(count)}}).stores, stores);
                }
            }
        }
    }
}

// Each alternative of a chained ?: is written only on its own path: the registers of the inner results
// are free again in the alternatives where they hold nothing.
TEST(VarArithmeticTest, AChainedConditionalOfSixteenAlternativesNeedsFewRegisters) {
    std::string chain;
    for (int k = 0; k < 15; ++k) {
        chain += "x == " + std::to_string(k) + " ? x * " + std::to_string(k + 3) + " : ";
    }
    chain += "x + 1000";
    const std::string source = "var x = getUserReg(1);\nsetUserReg(0, " + chain + ");\n";
    for (const uint32_t x : {0u, 7u, 14u, 15u}) {
        SCOPED_TRACE(source + " x = " + std::to_string(x));
        EXPECT_EQ(effectsWithX(source, x), std::vector<std::string>{userZero(x < 15 ? x * (x + 3) : x + 1000)});
    }
}

// A register holds a whole number: against a constant that is not whole, each relation holds exactly where
// it holds for the numbers themselves (x > 2.5 from 3 on, x == 3.5 never). The immediate is rounded down,
// which made x > 2.5 false for 3 and x == 3.5 true for 4. Whole constants are the control.
TEST(VarArithmeticTest, AComparisonWithAConstantThatIsNotWholeHoldsAsForTheNumbers) {
    const std::vector<std::pair<const char*, const char*>> relations{
        {"x > c", ">"}, {"c > x", "<"}, {"x < c", "<"}, {"c < x", ">"}, {"x >= c", ">="},
        {"c >= x", "<="}, {"x <= c", "<="}, {"c <= x", ">="}, {"x == c", "=="}, {"c == x", "=="}, {"x != c", "!="},
    };
    const auto holds = [](const std::string& relation, double x, double c) {
        return relation == ">" ? x > c : relation == "<" ? x < c : relation == ">=" ? x >= c
             : relation == "<=" ? x <= c : relation == "==" ? x == c : x != c;
    };
    for (const char* constant : {"2.5", "3.5", "-2.5", "0.5", "3"}) {
        std::string source = "var x = getUserReg(1);\n";
        for (std::size_t i = 0; i < relations.size(); ++i) {
            std::string relation = relations[i].first;
            relation.replace(relation.find('c'), 1, constant);
            source += "setUserReg(" + std::to_string(i) + ", " + relation + ");\n";
        }
        for (const int32_t x : {-3, -2, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(source + " x = " + std::to_string(x));
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < relations.size(); ++i) {
                expected.push_back("user " + std::to_string(i) + " " +
                                   (holds(relations[i].second, x, std::atof(constant)) ? "1" : "0"));
            }
            EXPECT_EQ(effectsWithX(source, static_cast<uint32_t>(x)), expected);
        }
    }
}

TEST(VarArithmeticTest, OnlyAWholeFactorMultipliesAVar) {
    for (const char* factor : {"2.5", "-0.5", "0.1"}) {
        const std::string source = std::string("var x = getUserReg(1);\nsetUserReg(0, x * ") + factor + ");\n";
        SCOPED_TRACE(source);
        const std::vector<std::string> stores = effectsWithX(source, 3);
        ASSERT_EQ(stores.size(), 1u);
        EXPECT_NE(stores[0].find("a VAR variable can just be multiplied with a natural number"), std::string::npos)
            << stores[0];
    }
}

// Every relation of two 32-bit values holds exactly where it holds for the numbers, however far apart they
// lie: a comparison subtracted and tested the sign of the difference, so -7 >= 2147483647 held. A constant
// from 2^31 to 2^32 - 1 stands for the word a register holds of it (0xFFFFFFFF is -1), as in an equality;
// one beyond 32 bits lies beyond every register value. User registers 1 and 2 hold x and y.
TEST(VarArithmeticTest, EveryRelationOfTwo32BitValuesHoldsAsForTheNumbers) {
    const std::vector<std::string> relations{">", "<", ">=", "<=", "==", "!="};
    const auto holds = [](const std::string& relation, double a, double b) {
        return relation == ">"    ? a > b
               : relation == "<"  ? a < b
               : relation == ">=" ? a >= b
               : relation == "<=" ? a <= b
               : relation == "==" ? a == b
                                  : a != b;
    };
    const auto expectedStores = [&](const std::vector<std::pair<double, double>>& operands) {
        std::vector<std::string> stores;
        for (const auto& [a, b] : operands) {
            for (const std::string& relation : relations) {
                stores.push_back(holds(relation, a, b) ? "dio 1" : "dio 0");
            }
        }
        return stores;
    };
    std::vector<int32_t> xs{INT32_MIN, INT32_MIN + 1, -7, -2, -1, 0, 1, 2, 3, INT32_MAX - 1, INT32_MAX};
    std::mt19937 random(111);
    for (int i = 0; i < 3; ++i) {
        xs.push_back(static_cast<int32_t>(random()));
    }
    const auto inputs = [](int32_t x, int32_t y) {
        return std::map<uint32_t, uint32_t>{{1, static_cast<uint32_t>(x)}, {2, static_cast<uint32_t>(y)}};
    };

    std::string twoVars = "var x = getUserReg(1);\nvar y = getUserReg(2);\n";
    for (const std::string& relation : relations) {
        twoVars += "setDIO(x " + relation + " y);\n";
    }
    {
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(twoVars);
        for (const int32_t x : xs) {
            for (const int32_t y : xs) {
                SCOPED_TRACE(twoVars + " x = " + std::to_string(x) + ", y = " + std::to_string(y));
                EXPECT_EQ(testing::storesOfRun(program, inputs(x, y)), expectedStores({{x, y}}))
                    << program.asmText;
            }
        }
    }

    struct Constant {
        const char* text;
        double value;  // as the register side sees it
    };
    const std::vector<Constant> constants{
        {"-2147483648", -2147483648.0},
        {"-2147483647", -2147483647.0},
        {"-7", -7},
        {"-2", -2},
        {"-1", -1},
        {"0", 0},
        {"1", 1},
        {"2", 2},
        {"3", 3},
        {"2147483646", 2147483646.0},
        {"2147483647", 2147483647.0},
        {"0xFFFFFFFF", -1},
        {"3000000000", -1294967296.0},
        {"0x80000000", -2147483648.0},
        {"(~0 & 0xFFFFFFFE)", -2},
        {"5000000000", 5e9},
        {"-5000000000", -5e9},
        {"2.5", 2.5},
        {"-2.5", -2.5},
    };
    for (const Constant& constant : constants) {
        std::string source = "var x = getUserReg(1);\n";
        for (const std::string& relation : relations) {
            source += "setDIO(x " + relation + " " + constant.text + ");\n";
        }
        for (const std::string& relation : relations) {
            source += "setDIO(" + std::string(constant.text) + " " + relation + " x);\n";
        }
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(source);
        for (const int32_t x : xs) {
            SCOPED_TRACE(source + " x = " + std::to_string(x));
            EXPECT_EQ(testing::storesOfRun(program, inputs(x, 0)),
                      expectedStores({{x, constant.value}, {constant.value, x}}))
                << program.asmText;
        }
    }
}

}  // namespace
}  // namespace kelvor
