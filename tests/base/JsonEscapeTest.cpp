/*
 * Checks the escaping of text for JSON strings, once through escapeJsonString, which returns the
 * result, and once through escapeJson, which changes its argument in place.
 */
#include "base/JsonEscape.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(JsonEscape, QuotesBackslashesAndControlCharactersAreEscaped) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain /dev1/demods/0", "plain /dev1/demods/0"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\data\\", "C:\\\\data\\\\"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {std::string(1, '\0'), "\\u0000"},
        {"\xc2\xb5V <&>", "\xc2\xb5V <&>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escapeJsonString(c.text), c.escaped);
    }
}

// File names and file contents are bytes: what is not UTF-8 must still give a JSON text a parser accepts.
TEST(JsonEscape, InvalidUtf8BecomesTheReplacementCharacterAndValidTextStays) {
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        std::string text;
        std::string escaped;
    };
    // In these cases each bad byte gives one replacement character of its own: the cut-off
    // sequence e2 82 gives two, the encoded surrogate ed a0 80 gives three.
    const Case cases[] = {
        {"\xc2\xb5V \xe2\x82\xac \xf0\x9f\x98\x80", "\xc2\xb5V \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\xff" "b", "a" + replacement + "b"},
        {"\xc3", replacement},
        {"\xe2\x82", replacement + replacement},
        {"\xc0\xaf", replacement + replacement},
        {"\xed\xa0\x80", replacement + replacement + replacement},
        {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {std::string("q\"\x01\xfe", 4), "q\\\"\\u0001" + replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The table is const and the call edits its argument, so it works on a copy.
        std::string text = c.text;
        escapeJson(text);
        EXPECT_EQ(text, c.escaped);
    }
}

}  // namespace
}  // namespace kelvor
