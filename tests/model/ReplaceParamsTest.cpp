#include "model/ReplaceParams.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(ReplaceParams, PairsDollarSignsLeftToRightWithoutReuse) {
    ReplaceParamMap map("device", "dev8");
    setReplaceParam(map, "index", uint64_t{3});
    setReplaceParam(map, "a", "A");
    setReplaceParam(map, "$", "dollar");
    setReplaceParam(map, "loop", "$index$");

    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"/$device$/demods/$index$/adcselect", "/dev8/demods/3/adcselect"},
        // The closing sign of a match never opens the next placeholder.
        {"$a$b$", "Ab$"},
        // A stray sign pairs with the placeholder's opening sign, which hides the placeholder.
        {"$5 and $index$", "$5 and $index$"},
        {"$$", "$$"},
        {"$$$", "dollar"},
        {"$unknown$ stays", "$unknown$ stays"},
        // Values are inserted as they stand.
        {"$loop$", "$index$"},
        {"no placeholder", "no placeholder"},
        {"$index$$index$", "33"},
        {"tail $", "tail $"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(replaceParams(map, c.text), c.expected);
    }
}

TEST(ReplaceParams, LaterValueReplacesEarlierAndEmptyNameIsTwoDollars) {
    ReplaceParamMap map;
    setReplaceParam(map, "tab", "1");
    setReplaceParam(map, "tab", "2");
    setReplaceParam(map, "", "empty");
    EXPECT_EQ(map.at("$tab$"), "2");
    EXPECT_EQ(map.at("$$"), "empty");
    std::string text = "/$tab$/x";
    replaceParamsInPlace(map, text);
    EXPECT_EQ(text, "/2/x");
}

}  // namespace
}  // namespace kelvor
