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

}  // namespace
}  // namespace kelvor
