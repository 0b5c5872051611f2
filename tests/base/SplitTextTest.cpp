/*
 * Checks that splitAtAny cuts at each character found in the separator set and returns one piece
 * more than the separators it meets.
 */
#include "base/SplitText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

TEST(SplitAtAny, KeepsEveryPieceEvenTheEmptyOnes) {
    using Pieces = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* separators;
        Pieces pieces;
    };
    // For example, "k==v&" holds three separators and gives four pieces, two of them empty.
    const Case cases[] = {
        {"", ",", {""}},
        {"a", ",", {"a"}},
        {"a,b", ",", {"a", "b"}},
        {",a,,b,", ",", {"", "a", "", "b", ""}},
        {"action=set&path=/a", "&=", {"action", "set", "path", "/a"}},
        {"k==v&", "&=", {"k", "", "v", ""}},
        {"a;b", "", {"a;b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitAtAny(c.text, c.separators), c.pieces);
    }
}

}  // namespace
}  // namespace kelvor
