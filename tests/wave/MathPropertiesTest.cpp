/*
 * Pins the tables, paths and units that belong to the math selectors. A selector leads to a table
 * of keys, labels and descriptions and to a path, while a unit is picked from the key and the
 * units of the two axes, without any selector. A selector that is not known gives empty results
 * and a warning per lookup, which LogCapture records, so the capture has to exist before the
 * lookups run.
 */
#include "base/LogCapture.hpp"
#include "wave/MathProperties.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// Keeps the table order, so a comparison with a literal list fails on a moved key as well as on a
// missing one.
std::vector<std::string> keysOf(int32_t selector) {
    std::vector<std::string> keys;
    for (const MathProperty& property : getMathPropertyTable(selector)) {
        keys.push_back(property.key);
    }
    return keys;
}

TEST(MathPropertiesTest, TablesKeepTheOrderThatSettingsFilesStore) {
    EXPECT_EQ(keysOf(MathSelector::cursorLoc),
              (std::vector<std::string>{"vert/0", "vert/1", "vert/delta", "horiz/0", "horiz/1", "horiz/delta",
                                        "horiz/ratio"}));
    EXPECT_EQ(keysOf(MathSelector::tracking),
              (std::vector<std::string>{"vcursor/0", "vcursor/1", "vcursor/ratio", "vcursor/delta"}));
    EXPECT_EQ(keysOf(MathSelector::histogram), (std::vector<std::string>{"count", "avg", "std"}));
    // Cursor area and plot area: the same keys and labels, their own descriptions and paths.
    const MathPropertyTable& area = getMathPropertyTable(MathSelector::cursorArea);
    const MathPropertyTable& plot = getMathPropertyTable(MathSelector::plotArea);
    // The sizes are asserted, not just expected, because the loop and the index 4 below would
    // otherwise read past the end of a shorter table.
    ASSERT_EQ(area.size(), 6u);
    ASSERT_EQ(plot.size(), 6u);
    for (std::size_t i = 0; i < area.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(area[i].key, plot[i].key);
        EXPECT_EQ(area[i].label, plot[i].label);
        EXPECT_NE(area[i].description, plot[i].description);
    }
    EXPECT_EQ(area[4].key, "count");
    EXPECT_EQ(getMathSelectorPath(MathSelector::cursorArea), "/math/cursorarea");
    EXPECT_EQ(getMathSelectorPath(MathSelector::plotArea), "/math/wave");

    const MathPropertyTable& peak = getMathPropertyTable(MathSelector::peak);
    // Five positions come first and five heights after them, so index 5 is the first height. Keys
    // count from 0 but labels and descriptions from 1: "height/4" is shown as "Level 5".
    ASSERT_EQ(peak.size(), 10u);
    EXPECT_EQ(peak.front().key, "pos/0");
    EXPECT_EQ(peak.front().label, "Pos 1");
    EXPECT_EQ(peak.front().description, "Peak 1 position");
    EXPECT_EQ(peak[5].key, "height/0");
    EXPECT_EQ(peak.back().key, "height/4");
    EXPECT_EQ(peak.back().label, "Level 5");
    EXPECT_EQ(peak.back().description, "Peak 5 height");
}

TEST(MathPropertiesTest, AnUnknownSelectorGivesNothingAndAWarning) {
    for (const int32_t selector : {-1, 6}) {
        SCOPED_TRACE(selector);
        // Created anew for both selectors, so the records hold the warnings of one selector alone.
        // The exact comparison also pins that the lookups warn once each and in the order of the
        // calls.
        test::LogCapture log(logging::warning);
        EXPECT_TRUE(getMathPropertyTable(selector).empty());
        EXPECT_EQ(getMathSelectorPath(selector), "");
        const std::string quoted = "\"" + std::to_string(selector) + "\"";
        EXPECT_EQ(log.records(),
                  (std::vector<std::string>{"[warning] Not defined requested options for math selector " + quoted,
                                            "[warning] Not defined path for math selector " + quoted}));
    }
}

TEST(MathPropertiesTest, EachKeyTakesItsUnit) {
    struct Case {
        const char* key;
        const char* yUnit;
        const char* expected;
    };
    // Levels and level differences take the y unit, positions and their difference the x unit,
    // ratios and "thd" none. "int" joins both units with a thin space, but an invalid y unit is
    // passed on as it is, without the "s".
    const std::vector<Case> cases = {
        {"avg", "V", "V"},
        {"height/2", "V", "V"},
        {"vcursor/delta", "V", "V"},
        {"horiz/delta", "V", "V"},
        {"pos/0", "V", "s"},
        {"vert/delta", "V", "s"},
        {"horiz/ratio", "V", ""},
        {"vcursor/ratio", "V", ""},
        {"thd", "V", ""},
        {"int", "V", "V&#8201;s"},
        {"int", "#Invalid!", "#Invalid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + c.yUnit);
        EXPECT_EQ(mathValueUnit(c.key, c.yUnit, "s"), c.expected);
    }
}

}  // namespace
}  // namespace kelvor
