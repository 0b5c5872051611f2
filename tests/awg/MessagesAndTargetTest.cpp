/*
 * Checks the message table and the target settings, both kept in globals such as errMsg and
 * targetName that outlive a single test. A test therefore sets the target or language itself, or
 * saves the current values first, before it compares anything. The CompileSession opened at the
 * start of a test collects the notices that output() is compared with.
 */
#include "AwgTestSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/TargetParameters.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor {
namespace {

TEST(ErrorMessagesTest, TheEnglishTableHoldsNumbersZeroTo228) {
    testing::CompileSession session;
    const auto table = buildMessageTable("en");
    EXPECT_EQ(session.output(), "");
    ASSERT_EQ(table.size(), 229u);
    // With 229 distinct keys, a first key of 0 and a last of 228 leave no room for a gap.
    EXPECT_EQ(table.begin()->first, 0);
    EXPECT_EQ(table.rbegin()->first, 228);
    EXPECT_EQ(table.at(44), "function '%1%' not found, possible alternatives are \n%2%");
    EXPECT_EQ(table.at(132), "playWave sample rate can only be described with a CONST, not with a ");
    EXPECT_EQ(table.at(40), "invalid argument type; function '%1%' expects argument '%2%' to be %3%");
    EXPECT_EQ(table.at(81), "info can't embed VAR or WAVE arguments into the message");
    // Two numbers may carry the same text, so a text alone does not tell which number was raised.
    EXPECT_EQ(table.at(45), table.at(142));
    EXPECT_EQ(table.at(100), table.at(181));
    EXPECT_NE(table.at(216).find("%1%"), std::string::npos);
    EXPECT_EQ(table.at(216).find("%2%"), std::string::npos);
}

TEST(ErrorMessagesTest, OtherLanguagesGetEnglishWithANotice) {
    for (const char* language : {"de", "EN", ""}) {
        SCOPED_TRACE(language);
        testing::CompileSession session;
        EXPECT_EQ(buildMessageTable(language), buildMessageTable("en"));
        // The match is exact, so "EN" and the empty name fall back too. The notice appears once,
        // as the "en" call on the line above adds none.
        EXPECT_EQ(session.output(), "invalid language defined, english is used\n");
    }
}

TEST(ErrorMessagesTest, AMissingNumberReadsEmptyAndIsInserted) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    // 229 is the first number past the table. Reading it through [] adds an empty entry, hence
    // 230, until setting the language again rebuilds the table.
    EXPECT_EQ(errMsg[229], "");
    EXPECT_EQ(errMsg.size(), 230u);
    setTargetAndLanguage("quillan", "en");
    EXPECT_EQ(errMsg.size(), 229u);
}

TEST(TargetParametersTest, OnlyTheExactNameAppliesTheTarget) {
    testing::CompileSession session;
    // Whatever state an earlier test left, a rejected name leaves it alone.
    const std::string before = targetName;
    const int32_t bitstreamBefore = bitstreamVersion;
    for (const char* name : {"quil", "quillan2", "Quillan", "QUILLAN", ""}) {
        SCOPED_TRACE(name);
        setTargetParameters(name);
        EXPECT_EQ(targetName, before);
        EXPECT_EQ(bitstreamVersion, bitstreamBefore);
    }
    setTargetParameters("quillan");
    EXPECT_EQ(targetName, "quillan");
    EXPECT_EQ(targetShortName, "quil");
    EXPECT_EQ(bitstreamVersion, 38322);
    EXPECT_EQ(clockPeriodPs, 4444);
    EXPECT_EQ(waitOverhead, 6);
    EXPECT_EQ(nodeIndexOffset, 5120);
    EXPECT_EQ(userRegister[TRAP_TYPE_REG], 16);
    EXPECT_EQ(userRegister[WAIT_COUNT_REG], 26);
    EXPECT_EQ(userRegister[TIMESTAMP_COMPARE_REG], 29);
    EXPECT_EQ(cwvfFieldShift[CWVF_RATE], 2);
    EXPECT_EQ(cwvfFieldShift[CWVF_NO_RATE], 22);
    EXPECT_EQ((std::array<int32_t, 3>{dioRegister, idRegister, triggerRegister}),
              (std::array<int32_t, 3>{32, 33, 34}));
    // The loop above may have run before any target was applied; here a rejected name must leave
    // an accepted one standing.
    setTargetParameters("other");
    EXPECT_EQ(targetName, "quillan");
}

TEST(TargetParametersTest, TargetAndLanguageFallsBackToEnglish) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "de");
    EXPECT_EQ(session.output(), "invalid language defined, english is used\n");
    // The requested language is kept as given, although the table holds the English texts.
    EXPECT_EQ(messageLanguage, "de");
    EXPECT_EQ(errMsg.size(), 229u);
    EXPECT_EQ(errMsg[182], "unknown target device '%1%'");
    EXPECT_EQ(targetName, "quillan");
}

TEST(TargetParametersTest, FullScaleMapsTheExtremeSampleWords) {
    testing::CompileSession session;
    setTargetParameters("quillan");
    // 8191 << 2 is 32764, which still fits in 16 bits. Shifting back gives 8191, and only a full
    // scale of exactly 8191 makes the quotient 1.
    const int16_t fullScaleWord = static_cast<int16_t>(8191 << 2);
    EXPECT_EQ((fullScaleWord >> 2) / sampleFullScale, 1.0f);
    EXPECT_EQ(std::lround(-1.0 * sampleFullScale), -8191);
}

}  // namespace
}  // namespace kelvor
