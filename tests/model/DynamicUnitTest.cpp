/*
 * Checks physical units that are kept as a map from factor name to exponent. Texts are parsed into
 * that map, rendered as HTML or plain text, and combined by multiplying, dividing and adding. A
 * power flag squares what is rendered without touching the stored exponents. An invalid unit stays
 * invalid through later combinations and renders as a fixed marker.
 */
#include "model/DynamicUnit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using Exponents = DynamicUnit::Exponents;

TEST(DynamicUnitTest, ParsesUnitTexts) {
    struct Case {
        std::string text;
        Exponents exponents;
        bool valid;
    };
    // Each slash divides only the factor after it, so "V/s/Hz" has two negative exponents. A
    // leading slash does not divide, and a doubled one counts once. The number 1 is accepted as a
    // placeholder numerator, while 2 and 0.5 make the unit invalid. Repeated factors add up, as in
    // "V V^-2" with 1 - 2 = -1, and a sum of 0 leaves no entry.
    const std::vector<Case> cases = {
        {"", {}, true},
        {"V/Hz^0.5", {{"V", 1.0}, {"Hz", -0.5}}, true},
        {"V*A", {{"A", 1.0}, {"V", 1.0}}, true},
        {"V A", {{"A", 1.0}, {"V", 1.0}}, true},
        {"A  V", {{"A", 1.0}, {"V", 1.0}}, true},
        {"V/s/Hz", {{"V", 1.0}, {"s", -1.0}, {"Hz", -1.0}}, true},
        {"/s", {{"s", 1.0}}, true},
        {"V//Hz", {{"V", 1.0}, {"Hz", -1.0}}, true},
        {"1/s", {{"s", -1.0}}, true},
        {"2/s", {{"s", -1.0}}, false},
        {"0.5*V", {{"V", 1.0}}, false},
        {"V/V", {}, true},
        {"V V^-2", {{"V", -1.0}}, true},
        {"m^^2", {{"m", 2.0}}, true},
        {"^2 V", {{"V", 1.0}}, true},
        {"V^x", {{"V", 0.0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DynamicUnit unit(c.text);
        EXPECT_EQ(unit.isValid(), c.valid);
        // For invalid texts the exponents in the table are not compared.
        if (c.valid) {
            EXPECT_EQ(unit.exponents(), c.exponents);
        }
    }
}

TEST(DynamicUnitTest, RendersHtmlAndPlainTexts) {
    struct Case {
        std::string text;
        bool power;
        std::string html;
        std::string plain;
    };
    // HTML shows rad as deg and merges the two, while the plain text keeps them apart. The power
    // flag doubles exponents before rendering: V^0.75 becomes V^1.5, shown as the root of V^3. The
    // root form serves halves such as 2.5 = 5/2, not quarters such as 1.25. Several divisors are
    // put in brackets. Plain text sorts by name, capitals first, with six decimals.
    const std::vector<Case> cases = {
        {"V/Hz^0.5", false, "V/&#8730;Hz", "Hz^-0.500000*V^1.000000"},
        {"V/Hz^0.5", true, "V&#178;/Hz", "Hz^-1.000000*V^2.000000"},
        {"V*A", false, "A&#8201;V", "A^1.000000*V^1.000000"},
        {"rad/s", false, "deg/s", "rad^1.000000*s^-1.000000"},
        {"rad deg", false, "deg&#178;", "deg^1.000000*rad^1.000000"},
        {"1/s", false, "1/s", "s^-1.000000"},
        {"A/Hz/V", false, "A/(Hz&#8201;V)", "A^1.000000*Hz^-1.000000*V^-1.000000"},
        {"s^-1 V^-1", false, "1/(V&#8201;s)", "V^-1.000000*s^-1.000000"},
        {"m^3", false, "m&#179;", "m^3.000000"},
        {"m^4", false, "m^4", "m^4.000000"},
        {"m^0.25", false, "m^0.25", "m^0.250000"},
        {"m^1.25", false, "m^1.25", "m^1.250000"},
        {"m^2.5", false, "&#8730;m^5", "m^2.500000"},
        {"m^1.5", false, "&#8730;m^3", "m^1.500000"},
        {"V^0.75", true, "&#8730;V^3", "V^1.500000"},
        {"Hz^0.3333333", false, "Hz^0.333333", "Hz^0.333333"},
        {"V/V", false, "", ""},
        {"Ohm", false, "&#8486;", "Ohm^1.000000"},
        {"Ohm/Hz^0.5", false, "&#8486;/&#8730;Hz", "Hz^-0.500000*Ohm^1.000000"},
        {"2/s", false, "#Invalid!", "#Invalid!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DynamicUnit unit(c.text);
        unit.setPower(c.power);
        EXPECT_EQ(unit.toHtml(), c.html);
        EXPECT_EQ(unit.toString(), c.plain);
        // Rendering leaves the unit as it is.
        EXPECT_EQ(unit.toString(), c.plain);
    }
}

TEST(DynamicUnitTest, PlainTextParsesBackToTheSameUnit) {
    for (const std::string text : {"V/Hz^0.5", "A V", "rad/s", "V^1.25/Hz^2", "counts"}) {
        SCOPED_TRACE(text);
        const DynamicUnit unit(text);
        EXPECT_EQ(DynamicUnit(unit.toString()), unit);
    }
    DynamicUnit power("V/Hz^0.5");
    power.setPower(true);
    // The plain text carries the doubled exponents but not the flag, so the parsed unit is V^2/Hz
    // while the original still stores 1 and -0.5.
    const DynamicUnit squared(power.toString());
    EXPECT_EQ(squared.exponents(), (Exponents{{"V", 2.0}, {"Hz", -1.0}}));
    EXPECT_EQ(power.exponents(), (Exponents{{"V", 1.0}, {"Hz", -0.5}}));
}

TEST(DynamicUnitTest, CombinesUnits) {
    DynamicUnit density("V/Hz");
    // The Hz exponents cancel, -1 + 1 = 0, and the entry disappears.
    density.multiply("Hz");
    EXPECT_EQ(density.exponents(), (Exponents{{"V", 1.0}}));

    DynamicUnit ratio("V");
    ratio /= DynamicUnit("A");
    EXPECT_EQ(ratio.toHtml(), "V/A");

    DynamicUnit sameSum("V");
    // A sum keeps the unit when both sides agree; V plus A below has no common unit and turns
    // invalid.
    sameSum += DynamicUnit("V");
    EXPECT_TRUE(sameSum.isValid());
    EXPECT_EQ(sameSum.toHtml(), "V");

    DynamicUnit mixedSum("V");
    mixedSum += DynamicUnit("A");
    EXPECT_FALSE(mixedSum.isValid());
    EXPECT_EQ(mixedSum.toHtml(), "#Invalid!");

    // Invalid spreads through every later combination.
    DynamicUnit tainted("V");
    tainted.divide("2/s");
    tainted *= DynamicUnit("A");
    EXPECT_FALSE(tainted.isValid());
    EXPECT_EQ(tainted.toString(), "#Invalid!");
}

TEST(DynamicUnitTest, LiteralIsOneUnparsedFactor) {
    DynamicUnit unit("V");
    unit.setPower(true);
    // Replaces the V and takes the text as a single name, so the slash and the 2 are not parsed.
    // The power flag set before it survives.
    unit.setLiteral("a.u./2");
    EXPECT_EQ(unit.exponents(), (Exponents{{"a.u./2", 1.0}}));
    EXPECT_TRUE(unit.isPower());
    EXPECT_TRUE(unit.isValid());
}

TEST(DynamicUnitTest, RadToDegFactorFollowsTheRadExponent) {
    constexpr double kRadToDeg = 57.29577951308232;
    EXPECT_EQ(DynamicUnit("V").getRadToDegFactor(), 1.0);
    EXPECT_DOUBLE_EQ(DynamicUnit("rad").getRadToDegFactor(), kRadToDeg);
    EXPECT_DOUBLE_EQ(DynamicUnit("rad/s").getRadToDegFactor(), kRadToDeg);
    // The factor is 180/pi raised to the rad exponent, here -1. With the power flag below the
    // exponent counts as 2.
    EXPECT_DOUBLE_EQ(DynamicUnit("1/rad").getRadToDegFactor(), 1.0 / kRadToDeg);
    DynamicUnit power("rad");
    power.setPower(true);
    EXPECT_DOUBLE_EQ(power.getRadToDegFactor(), kRadToDeg * kRadToDeg);
}

}  // namespace
}  // namespace kelvor
