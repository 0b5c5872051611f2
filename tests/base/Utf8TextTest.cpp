/*
 * Checks that firstInvalidUtf8 finds where a text stops being UTF-8, and that repairUtf8 turns the
 * same text into valid UTF-8 while leaving its good characters alone.
 */
#include "base/Utf8Text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

// U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
const std::string kReplacement = "\xef\xbf\xbd";

// Texts that reach a browser may hold bytes from anywhere: names read from a device, values cut to a length.
TEST(Utf8Text, FindsTheFirstInvalidByteAndReplacesEachInvalidByte) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t firstInvalid;
        std::string repaired;
    };
    const std::size_t valid = std::string::npos;
    // Replacement goes byte by byte, not character by character: the thin space cut to e2 80 gives
    // two replacements and the surrogate ed a0 80 gives three. A lead byte without its
    // continuation costs only itself, so the bracket after c3 is kept.
    const Case cases[] = {
        {"ASCII and markup", "<svg>R (V)</svg>", valid, "<svg>R (V)</svg>"},
        {"two, three and four bytes", "\xc2\xb5V \xe2\x80\x89 \xf0\x9f\x98\x80", valid,
         "\xc2\xb5V \xe2\x80\x89 \xf0\x9f\x98\x80"},
        {"empty", "", valid, ""},
        {"Latin-1 micro sign", "1.5 \xb5V", 4, "1.5 " + kReplacement + "V"},
        {"a thin space cut at the end", "12\xe2\x80", 2, "12" + kReplacement + kReplacement},
        {"a lead byte followed by ASCII", "a\xc3(b", 1, "a" + kReplacement + "(b"},
        {"overlong slash", "\xc0\xaf", 0, kReplacement + kReplacement},
        {"surrogate", "x\xed\xa0\x80", 1, "x" + kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xf4\x90\x80\x80", 0, kReplacement + kReplacement + kReplacement + kReplacement},
        {"stray continuation after a valid character", "\xc2\xb5\xb5", 2, "\xc2\xb5" + kReplacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstInvalidUtf8(c.text), c.firstInvalid);
        const std::string repaired = repairUtf8(c.text);
        EXPECT_EQ(repaired, c.repaired);
        // The replacement is valid UTF-8 itself, so a repaired text must have no invalid byte
        // left.
        EXPECT_EQ(firstInvalidUtf8(repaired), valid);
    }
}

}  // namespace
}  // namespace kelvor
