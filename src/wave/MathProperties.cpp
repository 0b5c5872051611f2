/*
 * Holds the fixed catalogue of plot math results and answers questions about it by selector or
 * key. A selector is an index into one array that pairs a path with its property table, and both
 * lookups check the range before they use it. The keys are also the names that updateMathValues
 * passes to getParameter, so a key added here needs a source that knows it. Units are not stored
 * in the tables but derived from the form of the key.
 */
#include "wave/MathProperties.hpp"

#include "base/Logging.hpp"
#include "model/DynamicUnit.hpp"

#include <array>

namespace kelvor {

namespace {

// This many peaks are offered and published, even if the peak filter holds more; places without a
// peak read as NaN.
constexpr int32_t kPeakCount = 5;

// Keys count from 0 and labels from 1, so "pos/0" is shown as "Pos 1". All positions precede all
// heights, which puts "height/0" at property index 5; a larger peak count would move every height
// index.
MathPropertyTable peakTable() {
    MathPropertyTable table;
    for (int32_t n = 1; n <= kPeakCount; ++n) {
        table.push_back({"pos/" + std::to_string(n - 1), "Pos " + std::to_string(n),
                         "Peak " + std::to_string(n) + " position"});
    }
    for (int32_t n = 1; n <= kPeakCount; ++n) {
        table.push_back({"height/" + std::to_string(n - 1), "Level " + std::to_string(n),
                         "Peak " + std::to_string(n) + " height"});
    }
    return table;
}

struct SelectorEntry {
    const char* path;
    MathPropertyTable properties;
};

// The entries must stand in the order of the MathSelector values, because a selector is used
// directly as the index. A new selector needs its entry here and a higher count; an entry left out
// would have a null path. The table is built on the first call, which the language makes safe
// between threads.
const std::array<SelectorEntry, MathSelector::count>& selectors() {
    static const std::array<SelectorEntry, MathSelector::count> table{{
        {"/math/cursorloc",
         {{"vert/0", "X1", "Position of cursor X1"},
          {"vert/1", "X2", "Position of cursor X2"},
          {"vert/delta", "X2 - X1", "Difference between vertical cursors X2 and X1"},
          {"horiz/0", "Y1", "Position of cursor Y1"},
          {"horiz/1", "Y2", "Position of cursor Y2"},
          {"horiz/delta", "Y2 - Y1", "Difference between horizontal cursors Y2 and Y1"},
          {"horiz/ratio", "Y2 / Y1", "Ratio between horizontal cursors Y2 and Y1"}}},
        {"/math/cursorarea",
         {{"min", "Min", "Cursor Area Minimum"},
          {"max", "Max", "Cursor Area Maximum"},
          {"avg", "Avg", "Cursor Area Average"},
          {"std", "Std", "Cursor Area Standard Deviation (unbiased)"},
          {"count", "Count", "Cursor Area number of points"},
          {"thd", "THD", "Total harmonic distortion of wave between the vertical cursors"}}},
        {"/math/tracking",
         {{"vcursor/0", "Y(X1)", "Wave value at cursor X1"},
          {"vcursor/1", "Y(X2)", "Wave value at cursor X2"},
          {"vcursor/ratio", "ratioY", "Ratio between wave values at cursors X2 and X1"},
          {"vcursor/delta", "deltaY", "Difference between wave values at cursors X2 and X1"}}},
        {"/math/wave",
         {{"min", "Min", "Minimum of displayed wave"},
          {"max", "Max", "Maximum of displayed wave"},
          {"avg", "Avg", "Average of displayed wave"},
          {"std", "Std", "Standard Deviation of displayed wave (unbiased)"},
          {"count", "Count", "Number of points of displayed wave"},
          {"thd", "THD", "Total harmonic distortion of displayed wave"}}},
        {"/math/peak", peakTable()},
        {"/math/hist",
         {{"count", "Count", "Number of points of histogram"},
          {"avg", "Avg", "Average of histogram"},
          {"std", "Std", "Standard Deviation of histogram (unbiased)"}}},
    }};
    return table;
}

// The lower bound matters as well: a negative selector would become a huge index in the cast to
// size_t.
bool knownSelector(int32_t selector) {
    return selector >= 0 && selector < MathSelector::count;
}

}  // namespace

const MathPropertyTable& getMathPropertyTable(int32_t selector) {
    if (!knownSelector(selector)) {
        // Static, because the function returns a reference that must outlive the call.
        static const MathPropertyTable none;
        QO_LOG(logging::warning) << "Not defined requested options for math selector \"" << selector << "\"";
        return none;
    }
    return selectors()[static_cast<std::size_t>(selector)].properties;
}

std::string getMathSelectorPath(int32_t selector) {
    if (!knownSelector(selector)) {
        QO_LOG(logging::warning) << "Not defined path for math selector \"" << selector << "\"";
        return {};
    }
    return selectors()[static_cast<std::size_t>(selector)].path;
}

// The tests go by the form of the key, so a new key gets its unit from how it is named.
// "vert/delta" takes the x unit, "horiz/delta" and "vcursor/0" fall through to the y unit, and
// "horiz/ratio" has none.
std::string mathValueUnit(const std::string& key, const std::string& yUnit, const std::string& xUnit) {
    if (key == "int") {
        // The reference is a thin space: "V" and "s" give "V&#8201;s". An invalid unit is passed
        // on alone so that it stays recognisable as the exact text.
        return yUnit == kInvalidUnitText ? yUnit : yUnit + "&#8201;" + xUnit;
    }
    if (key.starts_with("pos/") || key.starts_with("vert/")) {
        return xUnit;
    }
    if (key.find("/ratio") != std::string::npos || key == "thd") {
        return {};
    }
    return yUnit;
}

}  // namespace kelvor
