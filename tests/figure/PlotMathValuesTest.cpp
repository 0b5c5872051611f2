// What the rows of every selector show for a fixed wave, against numpy; and what they show where there is
// nothing to measure.
//
// The expected values come from numpy (1.24) on the fixture below, the newest sample at 0 s:
//   i = arange(100); y = round(0.02 + 0.004 sin(0.7 i) + 0.003 cos(0.23 i) + 1e-5 i, 9)
//   t = -(99 - i) * 0.05; cursors X1 = -3.01, X2 = -0.51; Y1 = 0.015, Y2 = 0.025
//   cursor area: y[(t >= X1) & (t <= X2)] -> min, max, mean, std(ddof=1), len; tracking its first and last
//   plot area and histogram: the visible window [-10, 0] with or without the newest sample
//   peaks: i with y[i-1] < y[i] > y[i+1], and the newest when it rises, highest first
#include "PlotMathFixture.hpp"
#include "wave/MathProperties.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<double> kFixture = {
    0.023, 0.02550787, 0.026649956, 0.025796576, 0.023197413, 0.019872329, 0.017142619, 0.016022609,
    0.016757042, 0.018721076, 0.020729118, 0.021606469, 0.020754178, 0.018440798, 0.0156833, 0.013772762,
    0.01366771, 0.015540396, 0.018689567, 0.021861064, 0.023825972, 0.023945008, 0.022454431, 0.020339787,
    0.018857646, 0.018931073, 0.02070384, 0.02346366, 0.025971044, 0.027039412, 0.026093798, 0.023445329,
    0.020152183, 0.017532029, 0.016554731, 0.017400273, 0.019389087, 0.021316759, 0.022034901, 0.021004236,
    0.018559092, 0.015758331, 0.013892394, 0.01387805, 0.015825405, 0.018980926, 0.022073532, 0.023901435,
    0.023884298, 0.022321712, 0.020237184, 0.018881816, 0.019131884, 0.021064377, 0.023910789, 0.026411414,
    0.02740389, 0.026369405, 0.023679686, 0.020428467, 0.017926358, 0.017096198, 0.018052651, 0.020063052,
    0.021907133, 0.022465651, 0.021260304, 0.018690287, 0.015853624, 0.014036829, 0.014112591, 0.016128627,
    0.019281094, 0.022285297, 0.023969723, 0.023814554, 0.022182048, 0.020131176, 0.018904481, 0.019329301,
    0.021415717, 0.024341004, 0.026828472, 0.027742939, 0.026623044, 0.023900127, 0.020700634, 0.018324701,
    0.017645702, 0.018712593, 0.020741371, 0.022498921, 0.022897903, 0.021522126, 0.018834575, 0.015969605,
    0.014206508, 0.014371681, 0.016450354, 0.019590473};

// A value text with the SI prefix its unit text carries, back in base units.
double shownValue(const std::string& value, std::string unit, const std::string& baseUnit) {
    const std::string thin = "&#8201;";
    if (unit.rfind(thin, 0) == 0) {
        unit.erase(0, thin.size());
    }
    if (!baseUnit.empty() && unit.size() >= baseUnit.size()) {
        unit.erase(unit.size() - baseUnit.size());
    }
    static const std::map<std::string, double> factors = {{"", 1.0}, {"m", 1e-3}, {"&#956;", 1e-6}, {"n", 1e-9}};
    const auto factor = factors.find(unit);
    return factor == factors.end() ? kNaN : std::stod(value) * factor->second;
}

struct ValuesFixture : PlotMathFixture {
    ValuesFixture() {
        // SI prefixes: a value text shows six significant digits at every magnitude.
        write("/local/t1plot/pmath/siunits", int64_t{1});
        write("/local/t1plotp0/cursor/vert/0", -3.01);
        write("/local/t1plotp0/cursor/vert/1", -0.51);
        write("/local/t1plotp0/cursor/horiz/0", 0.015);
        write("/local/t1plotp0/cursor/horiz/1", 0.025);
        for (int64_t selector = 0; selector <= 5; ++selector) {
            addAll(selector);
        }
    }

    // Renders, then lets the published values reach the rows.
    void update() {
        render();
        passes();
    }

    std::string published(int32_t selector, const std::string& key, const char* suffix) {
        return session.subscription.getString("/local/t1plotp0" + getMathSelectorPath(selector) + kSignal + "/" +
                                              key + suffix);
    }

    double value(int32_t selector, const std::string& key) {
        const std::string unit = mathValueUnit(key, "V", "s");
        return shownValue(published(selector, key, "/value"), published(selector, key, "/unit"), unit);
    }

    // The value without prefix, with its nine decimals.
    double raw(int32_t selector, const std::string& key) {
        return std::stod(published(selector, key, "/rawvalue"));
    }

    double count(int32_t selector) {
        return session.subscription.getDouble("/local/t1plotp0" + getMathSelectorPath(selector) + kSignal +
                                              "/count");
    }
};

// The shown value to its six significant digits.
void expectValue(double shown, double expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(shown)) << shown;
    } else {
        EXPECT_NEAR(shown, expected, 5e-6 * std::fabs(expected)) << "relative " << (shown - expected) / expected;
    }
}

TEST(PlotMathValuesTest, EveryOperationOfTheTablesMatchesNumpy) {
    ValuesFixture f;
    f.feed(kFixture);
    f.update();
    // The newest sample lies on the window's right edge: numpy's values for the range the wave took.
    const bool newestIn = f.count(MathSelector::plotArea) == 100.0;
    ASSERT_EQ(f.count(MathSelector::plotArea), newestIn ? 100.0 : 99.0);
    struct Case {
        int32_t selector;
        const char* key;
        double expected;
    };
    const std::vector<Case> cases = {
        {MathSelector::cursorLoc, "vert/0", -3.01},
        {MathSelector::cursorLoc, "vert/1", -0.51},
        {MathSelector::cursorLoc, "vert/delta", 2.5},
        {MathSelector::cursorLoc, "horiz/0", 0.015},
        {MathSelector::cursorLoc, "horiz/1", 0.025},
        {MathSelector::cursorLoc, "horiz/delta", 0.01},
        {MathSelector::cursorLoc, "horiz/ratio", 0.025 / 0.015},
        {MathSelector::cursorArea, "min", 0.01387805},
        {MathSelector::cursorArea, "max", 0.027742939},
        {MathSelector::cursorArea, "avg", 0.02065223284},
        {MathSelector::cursorArea, "std", 0.0037019811936925117},
        // The time trend measures no harmonics.
        {MathSelector::cursorArea, "thd", kNaN},
        {MathSelector::tracking, "vcursor/0", 0.021004236},
        {MathSelector::tracking, "vcursor/1", 0.017645702},
        {MathSelector::tracking, "vcursor/ratio", 0.8401020632219139},
        {MathSelector::tracking, "vcursor/delta", -0.003358534},
        {MathSelector::plotArea, "min", 0.01366771},
        {MathSelector::plotArea, "max", 0.027742939},
        {MathSelector::plotArea, "avg", newestIn ? 0.020412715669999998 : 0.02042102115151515},
        {MathSelector::plotArea, "std", newestIn ? 0.00362267492849997 : 0.0036401540082789874},
        {MathSelector::plotArea, "thd", kNaN},
        {MathSelector::peak, "pos/0", -0.8},
        {MathSelector::peak, "pos/1", -2.15},
        {MathSelector::peak, "pos/2", -3.5},
        {MathSelector::peak, "pos/3", -4.85},
        {MathSelector::peak, "pos/4", -1.25},
        {MathSelector::peak, "height/0", 0.027742939},
        {MathSelector::peak, "height/1", 0.02740389},
        {MathSelector::peak, "height/2", 0.027039412},
        {MathSelector::peak, "height/3", 0.026649956},
        {MathSelector::peak, "height/4", 0.023969723},
        {MathSelector::histogram, "avg", newestIn ? 0.020412715669999998 : 0.02042102115151515},
        // The histogram's spread comes from its bins, and only from more than 100 values.
        {MathSelector::histogram, "std", kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(getMathSelectorPath(c.selector) + "/" + c.key);
        expectValue(f.value(c.selector, c.key), c.expected);
        // The raw value carries the result to its nine decimals.
        if (!std::isnan(c.expected)) {
            EXPECT_NEAR(f.raw(c.selector, c.key), c.expected, 5e-10 + 1e-12 * std::fabs(c.expected));
        }
    }
    EXPECT_EQ(f.count(MathSelector::cursorArea), 50.0);
    // Every row of the panel shows what the wave published for it.
    for (const auto& row : f.panel->getRows()) {
        SCOPED_TRACE(row->getPropertyPath());
        EXPECT_FALSE(f.session.subscription.getString(row->getPropertyPath() + "/value").empty());
    }
}

TEST(PlotMathValuesTest, SwappedCursorsEmptyRangesAndNaNSamplesShowTheirTexts) {
    struct Case {
        const char* name;
        double x1, x2;
        std::vector<double> values;
        double min, max, avg, std, y1, y2, delta;
    };
    // Cursors off the 50 ms grid: a range takes the samples from its start up to, not at, its end.
    const std::vector<Case> cases = {
        // X1 right of X2: the area is the same, Y(X1) still the value at X1.
        {"swapped cursors", -0.51, -3.01, kFixture, 0.01387805, 0.027742939, 0.02065223284, 0.0037019811936925117,
         0.017645702, 0.021004236, 0.003358534},
        {"no sample between the cursors", -0.52, -0.51, kFixture, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
        {"two samples: no spread", -0.06, 0.01, {0.25, 0.5, 0.75}, 0.5, 0.75, 0.625, kNaN, 0.5, 0.75, 0.25},
        // As numpy's nanmin, nanmax and nanmean.
        {"a NaN sample", -10.0, 0.01, {0.25, kNaN, 0.75, 0.5}, 0.25, 0.75, 0.5, 0.25, 0.25, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValuesFixture f;
        f.write("/local/t1plotp0/cursor/vert/0", c.x1);
        f.write("/local/t1plotp0/cursor/vert/1", c.x2);
        f.feed(c.values);
        ASSERT_NO_THROW(f.update());
        expectValue(f.value(MathSelector::cursorArea, "min"), c.min);
        expectValue(f.value(MathSelector::cursorArea, "max"), c.max);
        expectValue(f.value(MathSelector::cursorArea, "avg"), c.avg);
        expectValue(f.value(MathSelector::cursorArea, "std"), c.std);
        expectValue(f.value(MathSelector::tracking, "vcursor/0"), c.y1);
        expectValue(f.value(MathSelector::tracking, "vcursor/1"), c.y2);
        expectValue(f.value(MathSelector::tracking, "vcursor/delta"), c.delta);
        // Where there is nothing to show, a row shows "NaN", and its line carries it.
        for (const auto& row : f.panel->getRows()) {
            const std::string text = f.session.subscription.getString(row->getPropertyPath() + "/value");
            EXPECT_TRUE(text.find("NaN") == std::string::npos || text == "           NaN") << text;
            const std::string line = row->getCsvLine();
            EXPECT_EQ(line.find(",NaN,") != std::string::npos, text == "           NaN") << line;
        }
    }
}

}  // namespace
}  // namespace kelvor::test
