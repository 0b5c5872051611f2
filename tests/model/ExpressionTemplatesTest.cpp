/*
 * Checks how texts with ${...} placeholders are filled in, each placeholder holding an expression
 * over the captures of a matched node path. The captures are named p0, p1 and so on, p0 being the
 * whole path. A failing expression leaves a mark in its text and an error in the log, and the
 * other texts are still expanded. Names set by one expression are shared within a single
 * expandTemplates call and gone in the next.
 */
#include "model/ExpressionTemplates.hpp"

#include "base/LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// The captures of /dev[0-9]+/demods/([0-9]+)/sample against /dev8/demods/2/sample.
const std::vector<std::string> kDemodCaptures = {"/dev8/demods/2/sample", "2"};

// Each call is an expansion of its own, so nothing assigned in one call is visible in another.
std::string expandOne(const std::string& text, const std::vector<std::string>& captures) {
    return expandTemplates({{"display", text}}, captures).at("display");
}

TEST(ExpressionTemplatesTest, ExpandsPlaceholders) {
    struct Case {
        std::string text;
        std::string expanded;
    };
    // p1 is the number 2 here, so p1/8 gives 0.25 and no whole-number division takes place. The //
    // operator joins texts. An empty or unclosed placeholder stays as written, and after an empty
    // one the scan goes on to the next.
    const std::vector<Case> cases = {
        {"Demod ${p1+1}", "Demod 3"},
        {"${p0}", "/dev8/demods/2/sample"},
        {"${p1*2}-${p1/8}", "4-0.25"},
        {"${p1 == 2}", "true"},
        {"${p1 + 1e20}", "1e+20"},
        {"${\"Demod \" // p0}", "Demod /dev8/demods/2/sample"},
        {"cost $5 {x} $ {y}", "cost $5 {x} $ {y}"},
        {"a${}b", "a${}b"},
        {"${}${p1}", "${}2"},
        {"open ${p1", "open ${p1"},
        // Unknown names are created without a value instead of failing.
        {"${p2}", "void"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expandOne(c.text, kDemodCaptures), c.expanded);
    }
}

TEST(ExpressionTemplatesTest, CaptureTextsBecomeIntegersStringsOrZero) {
    const std::vector<std::string> captures = {"", "-7", "+3", "x1", "99999999999", "+-2"};
    // The empty capture counts as 0, so this is 0 + 1. The next line adds signed integers, -7 + 3
    // = -4.
    EXPECT_EQ(expandOne("${p0+1}", captures), "1");
    EXPECT_EQ(expandOne("${p1+p2}", captures), "-4");
    EXPECT_EQ(expandOne("${p3}", captures), "x1");
    // Beyond 32 bits and doubly signed texts are strings.
    EXPECT_EQ(expandOne("${p4}", captures), "99999999999");
    EXPECT_EQ(expandOne("${p5}", captures), "+-2");
}

TEST(ExpressionTemplatesTest, FailingExpressionIsMarkedAndLoggedWithoutStoppingTheRest) {
    test::LogCapture log(logging::error);
    const PropertyMap expanded = expandTemplates(
        {{"display", "A${1+}B"}, {"group", "G${p1}"}, {"noSkip", "${nosuchfunction(1)}"}}, kDemodCaptures);
    EXPECT_EQ(expanded.at("display"), "A[ERROR]B");
    EXPECT_EQ(expanded.at("group"), "G2");
    EXPECT_EQ(expanded.at("noSkip"), "[ERROR]");
    const auto records = log.records();
    // Stops the test before the indexing below could run past the records.
    ASSERT_EQ(records.size(), 2u);
    // Only the start of each record is compared, as the evaluator's own message follows. The
    // records come in name order, display before noSkip.
    EXPECT_EQ(records[0].rfind("[error] Error evaluating '1+': ", 0), 0u) << records[0];
    EXPECT_EQ(records[1].rfind("[error] Error evaluating 'nosuchfunction(1)': ", 0), 0u) << records[1];
}

TEST(ExpressionTemplatesTest, ReplacementHoldingAPlaceholderIsNotExpandedAgain) {
    // A capture that spells a placeholder would loop forever if replacements were scanned again.
    const std::vector<std::string> captures = {"${p0}", "${p1}x"};
    EXPECT_EQ(expandOne("a${p0}b", captures), "a${p0}b");
    EXPECT_EQ(expandOne("${p1}${p1}", captures), "${p1}x${p1}x");
}

TEST(ExpressionTemplatesTest, NamesMadeInOneExpansionAreUnknownInTheNext) {
    // Within one expansion the texts share their names, in name order.
    EXPECT_EQ(expandTemplates({{"a", "${x=p1+1}"}, {"b", "${x}"}}, kDemodCaptures).at("b"), "3");
    EXPECT_EQ(expandOne("${x}", kDemodCaptures), "void");
    EXPECT_EQ(expandOne("${p1=7}", kDemodCaptures), "7");
    EXPECT_EQ(expandOne("${p1}", kDemodCaptures), "2");
    // a raises p1 from 2 to 7, and b sees the raised value: 7 * 2 = 14.
    EXPECT_EQ(expandTemplates({{"a", "${p1+=5}"}, {"b", "${p1*2}"}}, kDemodCaptures).at("b"), "14");
}

TEST(ExpressionTemplatesTest, AnExpressionMetAgainTakesEachExpansionsOwnCaptures) {
    // The same texts for nodes one after another, as a tree's first render looks its nodes up.
    struct Case {
        std::vector<std::string> captures;
        std::string expanded;
    };
    // The same expression meets an integer, a string, a missing p1 and an integer again. The two
    // failures must not affect the rows after them, and a third capture that no placeholder uses
    // changes nothing.
    const std::vector<Case> cases = {
        {{"/dev1/demods/0/sample", "0"}, "Demod 1 /dev1/demods/0/sample"},
        {{"/dev1/demods/5/sample", "5"}, "Demod 6 /dev1/demods/5/sample"},
        {{"/dev1/demods/x/sample", "x"}, "Demod [ERROR] /dev1/demods/x/sample"},
        {{"/dev1/demods/7/sample", "7"}, "Demod 8 /dev1/demods/7/sample"},
        {{"/dev1/demods"}, "Demod [ERROR] /dev1/demods"},
        {{"/dev1/demods/2/sample", "2", "9"}, "Demod 3 /dev1/demods/2/sample"},
    };
    test::LogCapture log(logging::error);
    // The second round meets every expression again after both kinds of failure, so a value or
    // error kept from an earlier row would show.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.expanded);
            EXPECT_EQ(expandOne("Demod ${p1+1} ${p0}", c.captures), c.expanded);
        }
    }
}

}  // namespace
}  // namespace kelvor
