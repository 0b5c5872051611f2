/*
 * Checks how Value converts, compares, copies and is constructed, together with the texts of its
 * exceptions and the names of the type codes. The conversion tests are tables: each row holds a
 * Value and the outcome it must have, and expectConversion() runs the conversion given as a lambda
 * and checks for that result or that exception. The same inputs recur in several tables because
 * the rules differ by target type.
 */
#include "awg/Value.hpp"
#include "awg/VarType.hpp"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace kelvor {
namespace {

// Selects the check in expectConversion(). Only Result looks at the expected value; the others
// each stand for one exception type.
enum class Outcome { Result, NegativeOverflow, PositiveOverflow, BadLexicalCast, UnknownType };

template <typename T>
struct ConversionCase {
    const char* label;
    Value value;
    Outcome outcome;
    // Has a default so that rows which expect an exception can leave it out.
    T expected{};
};

// T has to be named at the call, as in expectConversion<int>, because it cannot be deduced from a
// lambda passed for the std::function.
template <typename T>
void expectConversion(const ConversionCase<T>& c, const std::function<T(const Value&)>& convert) {
    SCOPED_TRACE(c.label);
    switch (c.outcome) {
        case Outcome::Result:
            EXPECT_EQ(convert(c.value), c.expected);
            break;
        case Outcome::NegativeOverflow:
            // The two overflow types are siblings in Boost, so a conversion that reports the wrong
            // direction fails here.
            EXPECT_THROW(convert(c.value), boost::numeric::negative_overflow);
            break;
        case Outcome::PositiveOverflow:
            EXPECT_THROW(convert(c.value), boost::numeric::positive_overflow);
            break;
        case Outcome::BadLexicalCast:
            EXPECT_THROW(convert(c.value), boost::bad_lexical_cast);
            break;
        case Outcome::UnknownType:
            // Written out instead of EXPECT_THROW because the message is checked as well as the
            // type.
            try {
                convert(c.value);
                ADD_FAILURE() << "no exception";
            } catch (const ValueException& e) {
                EXPECT_STREQ(e.what(), "unknown value type detected");
            }
            break;
    }
}

// A double loses its fraction first, so -2147483648.9 still fits. Above the int range it is
// accepted up to 32 unsigned bits and keeps those bits: 3000000000 - 4294967296 = -1294967296. An
// unsigned of the same size overflows instead, and a text must be a plain integer within int.
TEST(ValueTest, ToIntFollowsTheRangeRulesOfEachType) {
    const ConversionCase<int> cases[] = {
        {"default value", Value(), Outcome::UnknownType},
        {"int", Value(-7), Outcome::Result, -7},
        {"unsigned at int max", Value(2147483647u), Outcome::Result, 2147483647},
        {"unsigned 3e9", Value(3000000000u), Outcome::PositiveOverflow},
        {"bool", Value(true), Outcome::Result, 1},
        {"double 2.9 truncates", Value(2.9), Outcome::Result, 2},
        {"double -2.9 truncates", Value(-2.9), Outcome::Result, -2},
        {"double 3e9 wraps as unsigned bits", Value(3000000000.0), Outcome::Result, -1294967296},
        {"double 0xFFFFFFFF gives -1", Value(4294967295.0), Outcome::Result, -1},
        {"double 2^32 overflows", Value(4294967296.0), Outcome::PositiveOverflow},
        {"double -2147483648.9", Value(-2147483648.9), Outcome::Result, std::numeric_limits<int>::min()},
        {"double -2147483649", Value(-2147483649.0), Outcome::NegativeOverflow},
        {"NaN is out of range", Value(std::nan("")), Outcome::PositiveOverflow},
        {"text", Value("-2147483648"), Outcome::Result, std::numeric_limits<int>::min()},
        {"text beyond int", Value("2147483648"), Outcome::BadLexicalCast},
        {"text with exponent", Value("1e3"), Outcome::BadLexicalCast},
        {"text with blank", Value(" 1"), Outcome::BadLexicalCast},
    };
    for (const auto& c : cases) {
        expectConversion<int>(c, [](const Value& v) { return v.toInt(); });
    }
}

// The fraction goes before the range check, so -0.5 becomes 0 and 4294967295.9 fits, while -1.0 is
// refused. The sign is treated differently by source: the int -1 overflows, but the text "-1"
// wraps to 4294967295.
TEST(ValueTest, ToUnsignedFollowsTheRangeRulesOfEachType) {
    const ConversionCase<unsigned int> cases[] = {
        {"default value", Value(), Outcome::UnknownType},
        {"int -1", Value(-1), Outcome::NegativeOverflow},
        {"int 5", Value(5), Outcome::Result, 5u},
        {"double -0.5 gives 0", Value(-0.5), Outcome::Result, 0u},
        {"double -1.0", Value(-1.0), Outcome::NegativeOverflow},
        {"double 4294967295.9", Value(4294967295.9), Outcome::Result, 4294967295u},
        {"double 2^32", Value(4294967296.0), Outcome::PositiveOverflow},
        {"NaN is out of range", Value(std::nan("")), Outcome::PositiveOverflow},
        {"text -1 wraps", Value("-1"), Outcome::Result, 4294967295u},
        {"text beyond 32 bits", Value("4294967296"), Outcome::BadLexicalCast},
    };
    for (const auto& c : cases) {
        expectConversion<unsigned int>(c, [](const Value& v) { return v.toUnsigned(); });
    }
}

// NaN is true because it does not equal 0. A text may have a sign and leading zeros but must come
// down to 0 or 1, and a minus is accepted only for zero: "-0" is false, "-1" fails.
TEST(ValueTest, ToBoolReadsNumbersAndStrictTexts) {
    const ConversionCase<bool> cases[] = {
        {"default value", Value(), Outcome::UnknownType},
        {"int 0", Value(0), Outcome::Result, false},
        {"double NaN is true", Value(std::nan("")), Outcome::Result, true},
        {"text +01", Value("+01"), Outcome::Result, true},
        {"text 001", Value("001"), Outcome::Result, true},
        {"text -0", Value("-0"), Outcome::Result, false},
        {"text 00", Value("00"), Outcome::Result, false},
        {"text -1", Value("-1"), Outcome::BadLexicalCast},
        {"text 10", Value("10"), Outcome::BadLexicalCast},
        {"text true", Value("true"), Outcome::BadLexicalCast},
        {"empty text", Value(""), Outcome::BadLexicalCast},
    };
    for (const auto& c : cases) {
        expectConversion<bool>(c, [](const Value& v) { return v.toBool(); });
    }
}

// Infinity is read in its short and long spelling and in either case. An exponent that has been
// started needs digits, so "1e" fails as a whole instead of being read as 1.
TEST(ValueTest, ToDoubleReadsTextsLikeAStream) {
    const ConversionCase<double> cases[] = {
        {"default value", Value(), Outcome::UnknownType},
        {"unsigned", Value(4294967295u), Outcome::Result, 4294967295.0},
        {"bool", Value(true), Outcome::Result, 1.0},
        {"text INF", Value("INF"), Outcome::Result, std::numeric_limits<double>::infinity()},
        {"text -infinity", Value("-infinity"), Outcome::Result, -std::numeric_limits<double>::infinity()},
        {"text .5e-3", Value(".5e-3"), Outcome::Result, 0.0005},
        {"text 1e", Value("1e"), Outcome::BadLexicalCast},
        {"text 1e+", Value("1e+"), Outcome::BadLexicalCast},
        {"text with leading blank", Value(" 1"), Outcome::BadLexicalCast},
    };
    for (const auto& c : cases) {
        expectConversion<double>(c, [](const Value& v) { return v.toDouble(); });
    }
    // Kept out of the table because NaN is not equal to itself and EXPECT_EQ would fail on it.
    EXPECT_TRUE(std::isnan(Value("nan").toDouble()));
}

// Seventeen digits are enough to read any double back unchanged, which is why 0.1 shows its tail.
// Trailing zeros are dropped, so 2.0 prints as "2" and looks like an int.
TEST(ValueTest, ToStringPrintsSeventeenSignificantDigits) {
    const ConversionCase<std::string> cases[] = {
        {"default value", Value(), Outcome::UnknownType},
        {"double 0.1", Value(0.1), Outcome::Result, "0.10000000000000001"},
        {"double 2.0", Value(2.0), Outcome::Result, "2"},
        {"double 1e21", Value(1e21), Outcome::Result, "1e+21"},
        {"double -inf", Value(-std::numeric_limits<double>::infinity()), Outcome::Result, "-inf"},
        {"bool true", Value(true), Outcome::Result, "1"},
        {"int", Value(-12345678), Outcome::Result, "-12345678"},
        {"unsigned", Value(4000000000u), Outcome::Result, "4000000000"},
        {"text", Value("a b"), Outcome::Result, "a b"},
    };
    for (const auto& c : cases) {
        expectConversion<std::string>(c, [](const Value& v) { return v.toString(); });
    }
}

// Whole numbers take a road of their own; its edges must print as printf does.
TEST(ValueTest, GeneralNumberTextIsPrintfsGeneralForm) {
    // The plain form ends where the decimal exponent reaches the precision: with 5 digits 99999 is
    // plain and 100000 becomes 1e+05, with 17 digits 1e16 is plain and 1e17 is not. Negative zero
    // must keep its sign, which a detour through an integer type would lose.
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {0.0, 5, "0"},          {-0.0, 5, "-0"},           {-7.0, 5, "-7"},
        {99999.0, 5, "99999"},  {100000.0, 5, "1e+05"},    {-99999.0, 5, "-99999"},
        {12345.5, 5, "12346"},  {0.25, 5, "0.25"},         {1e16, 17, "10000000000000000"},
        {1e17, 17, "1e+17"},    {-123456789.0, 17, "-123456789"},
        {std::numeric_limits<double>::quiet_NaN(), 5, "nan"},
        {std::numeric_limits<double>::infinity(), 17, "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(generalNumberText(c.value, c.precision), c.text);
    }
}

// No number is converted for a comparison, so int 5 and double 5.0 differ. Both ways of giving a
// text yield the same type code.
TEST(ValueTest, EqualityNeedsTheSameTypeCode) {
    EXPECT_FALSE(Value(5) == Value(5.0));
    EXPECT_TRUE(Value(5.0) == Value(5.0));
    EXPECT_TRUE(Value("wave") == Value(std::string("wave")));
    const Value nan(std::nan(""));
    EXPECT_FALSE(nan == nan);
    // Two default values have no type to compare by and throw instead of being equal. The cast to
    // void marks the unused result as intended.
    EXPECT_THROW((void)(Value() == Value()), ValueException);
}

// Replaces the text of the original by a number and then the text of the copy by another text;
// neither change may show in the other object.
TEST(ValueTest, CopiesOwnTheirText) {
    Value original("first");
    Value copy = original;
    original = Value(3);
    EXPECT_EQ(copy.toString(), "first");
    copy = Value("second");
    EXPECT_EQ(copy.type(), Value::TEXT);
    EXPECT_EQ(original.toInt(), 3);
}

TEST(ValueTest, ExceptionsNameTheirComponentWhenTheTextIsEmpty) {
    EXPECT_STREQ(ValueException().what(), "Value Exception");
    EXPECT_STREQ(VarTypeException().what(), "VarType Exception");
    EXPECT_STREQ(VarTypeException("x").what(), "x");
}

// Since equality needs the same type code, these checks also show that signed wide integers are
// stored as int and unsigned ones as unsigned.
TEST(ValueTest, WideIntegersKeepTheirValueOrOverflow) {
    EXPECT_EQ(Value(int64_t{-5}), Value(-5));
    EXPECT_EQ(Value(std::size_t{7}), Value(7u));
    EXPECT_EQ(Value(static_cast<long long>(INT32_MIN)), Value(INT32_MIN));
    EXPECT_EQ(Value(std::size_t{UINT32_MAX}), Value(UINT32_MAX));
    // 2^31 is one above the int range. It would fit an unsigned, but a signed source does not
    // switch to that type.
    EXPECT_THROW(Value(int64_t{1} << 31), boost::numeric::positive_overflow);
    EXPECT_THROW(Value(int64_t{INT32_MIN} - 1), boost::numeric::negative_overflow);
    EXPECT_THROW(Value(std::size_t{1} << 32), boost::numeric::positive_overflow);
    // Pointers other than texts do not become bools.
    static_assert(!std::is_constructible_v<Value, int*>);
    // By the language rules an object pointer converts to bool without a cast, so these
    // constructors have to be ruled out explicitly.
    static_assert(!std::is_constructible_v<Value, const void*>);
    static_assert(!std::is_constructible_v<Value, std::nullptr_t>);
    // A writable array decays to char*, not const char*, and must still be taken as text.
    char text[] = "x";
    EXPECT_EQ(Value(text).type(), Value::TEXT);
}

// The codes are looked up whole, not as sets of bits: 3 is NOTYPE although 1 and 2 both have
// names. Gaps, negative codes and codes past the last entry give the same NOTYPE as 0.
TEST(VarTypeTest, NamesEveryCodeOfTheTableAndNothingElse) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "NOTYPE"},  {1, "VOID"},    {2, "VAR"},     {3, "NOTYPE"}, {4, "STRING"},
        {8, "CONST"},   {10, "CVAR"},   {16, "WAVE"},   {17, "BOOL"},  {18, "INT32"},
        {19, "NOTYPE"}, {20, "NOTYPE"}, {-1, "NOTYPE"},
    };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(varTypeToString(code), name);
    }
}

}  // namespace
}  // namespace kelvor
