/*
 * Expands fixed tables of measuring conditions into a new FamilyCalibration on each call, chosen
 * by the start of the device type. A row's position is its identity: calculation rules name other
 * rows by index, so inserting, removing or reordering rows changes what the rules mean. An empty
 * rule marks a trace to be swept, any other rule one to be filled from other rows. For RQ the
 * board revision also selects the open capacitance and a correction table that is interpolated
 * from three points.
 */
#include "impedance/ConditionTables.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace kelvor {

namespace {

// An odd count, so that the middle point has an index of its own, 100.
constexpr std::size_t kInternalPoints = 201;

// (voltage range, current range, current gain, voltage gain, short rule, load rule).
struct Kx2Row {
    float voltage;
    float current;
    int64_t currentGain;
    int64_t voltageGain;
    CalibRule shortRule;
    CalibRule loadRule;
};

// Two-terminal rules and load step follow the four-terminal ones on this family.
void copyFourTerminalRules(CalibCondition& condition) {
    // Copies the present values, so the four-terminal rules must be set before the call.
    condition.shortRule2T = condition.shortRule4T;
    condition.openRule2T = condition.openRule4T;
    condition.loadRule2T = condition.loadRule4T;
    condition.loadStep2T = condition.loadStep4T;
}

FamilyCalibration kx2Tables() {
    // Row 2 (0.3 V, 0.01 A) takes its load trace from {1, 6, 5}: row 1 has the same current range
    // at 1.0 V, and rows 6 and 5 are 0.3 V and 1.0 V at 0.001 A, so their quotient carries row 1
    // over to 0.3 V.
    static const std::array<Kx2Row, 16> rows{{
        {1.5F, 0.01F, 100, 1, {}, {}},
        {1.0F, 0.01F, 100, 1, {}, {}},
        {0.3F, 0.01F, 100, 1, {}, {1, 6, 5}},
        {0.05F, 0.01F, 100, 1, {}, {1, 7, 5}},
        {1.5F, 0.001F, 1000, 1, {}, {}},
        {1.0F, 0.001F, 1000, 1, {}, {}},
        {0.3F, 0.001F, 1000, 1, {}, {}},
        {0.05F, 0.001F, 1000, 1, {}, {}},
        {1.5F, 0.0001F, 1000, 1, {10, 4, 6}, {10, 4, 6}},
        {1.0F, 0.0001F, 1000, 1, {10, 5, 6}, {10, 5, 6}},
        {0.3F, 0.0001F, 1000, 1, {}, {}},
        {0.05F, 0.0001F, 1000, 1, {}, {}},
        {1.5F, 0.00001F, 1000, 10, {15, 4, 7}, {15, 4, 7}},
        {1.0F, 0.00001F, 1000, 10, {15, 5, 7}, {15, 5, 7}},
        {0.3F, 0.00001F, 1000, 10, {15, 10, 11}, {15, 10, 11}},
        {0.05F, 0.00001F, 1000, 10, {}, {}},
    }};
    FamilyCalibration family;
    family.freqStart = 1000.0;
    family.freqStop = 100000000.0;
    family.openCapacitance = 2e-14;
    family.openResistance = 5e10;
    family.voltageChannel = 1;
    // Pushed in table order, so that an index in internalConditions is the row number the rules
    // use.
    for (const Kx2Row& row : rows) {
        CalibCondition condition(row.voltage, row.current, row.currentGain, row.voltageGain);
        condition.shortRule4T = row.shortRule;
        condition.loadRule4T = row.loadRule;
        copyFourTerminalRules(condition);
        family.internalConditions.push_back(condition);
    }
    CalibCondition user(1.0F, 0.01F, 100, 1);
    copyFourTerminalRules(user);
    family.userConditions.push_back(user);
    return family;
}

// (load step 4T, load step 2T, short 4T, load 4T, short 2T, load 2T) by row; ranges follow from the row.
struct RqRow {
    // The step in which the row's load is swept if its load rule is empty. Rows 18 to 23 use step
    // 2 with four terminals and step 3 with two.
    uint64_t loadStep4T;
    uint64_t loadStep2T;
    CalibRule shortRule4T;
    CalibRule loadRule4T;
    CalibRule shortRule2T;
    CalibRule loadRule2T;
};

FamilyCalibration rqTables(std::string_view boardRevision) {
    static const std::array<float, 6> currentRanges{0.01F, 0.001F, 0.0001F, 0.00001F, 0.000001F, 0.0000001F};
    static const std::array<float, 6> voltageRanges{3.0F, 1.0F, 0.3F, 0.1F, 0.03F, 0.01F};
    // The voltage range changes fastest. {0} is a rule with one index, a copy of row 0, not an
    // empty rule. A row may build on a derived one: the four-terminal short of row 18 copies row
    // 12, which itself comes from rows 17, 0 and 5. Applying the rules in rising row order has
    // each source ready in time.
    static const std::array<RqRow, 36> rows{{
        {2, 2, {}, {}, {}, {}},
        {2, 2, {}, {}, {0}, {0}},
        {2, 2, {}, {}, {0}, {0}},
        {2, 2, {}, {2, 15, 14}, {0}, {0}},
        {2, 2, {}, {2, 16, 14}, {0}, {0}},
        {2, 2, {}, {2, 17, 14}, {0}, {0}},
        {2, 2, {10, 0, 4}, {}, {}, {}},
        {2, 2, {10, 1, 4}, {}, {6}, {6}},
        {2, 2, {10, 2, 4}, {}, {6}, {6}},
        {2, 2, {10, 3, 4}, {8, 15, 14}, {6}, {6}},
        {2, 2, {}, {8, 16, 14}, {6}, {6}},
        {2, 2, {}, {8, 17, 14}, {6}, {6}},
        {2, 2, {17, 0, 5}, {}, {}, {}},
        {2, 2, {17, 1, 5}, {}, {12}, {12}},
        {2, 2, {17, 2, 5}, {}, {12}, {12}},
        {2, 2, {17, 3, 5}, {}, {12}, {12}},
        {2, 2, {17, 4, 5}, {}, {12}, {12}},
        {2, 2, {}, {}, {12}, {12}},
        {2, 3, {12}, {20, 12, 14}, {12}, {}},
        {2, 3, {13}, {20, 13, 14}, {12}, {18}},
        {2, 3, {14}, {}, {12}, {18}},
        {2, 3, {15}, {22, 15, 16}, {12}, {18}},
        {2, 3, {16}, {}, {12}, {18}},
        {2, 3, {17}, {22, 17, 16}, {12}, {18}},
        {3, 3, {12}, {}, {12}, {}},
        {3, 3, {13}, {}, {12}, {24}},
        {3, 3, {14}, {}, {12}, {24}},
        {3, 3, {15}, {}, {12}, {24}},
        {3, 3, {16}, {}, {12}, {24}},
        {3, 3, {17}, {}, {12}, {24}},
        {3, 3, {12}, {33, 24, 27}, {12}, {}},
        {3, 3, {13}, {33, 25, 27}, {12}, {30}},
        {3, 3, {14}, {33, 26, 27}, {12}, {30}},
        {3, 3, {15}, {}, {12}, {30}},
        {3, 3, {16}, {33, 28, 27}, {12}, {30}},
        {3, 3, {17}, {33, 29, 27}, {12}, {30}},
    }};
    FamilyCalibration family;
    family.freqStart = 80.0;
    family.freqStop = 10000000.0;
    // A revision that does not start with 1.3, an empty one included, takes the other set of
    // values.
    const bool revision13 = startsWithIgnoringCase(boardRevision, "1.3");
    family.openCapacitance = revision13 ? 3.09e-13 : 3.33e-13;
    family.openResistance = 1e14;
    family.internalCorrection = rqInternalCorrection(boardRevision);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Row 21 gives 21 % 6 = 3 and 21 / 6 = 3, that is 0.1 V and 0.00001 A.
        CalibCondition condition(voltageRanges[row % 6], currentRanges[row / 6]);
        condition.loadStep4T = rows[row].loadStep4T;
        condition.loadStep2T = rows[row].loadStep2T;
        condition.shortRule4T = rows[row].shortRule4T;
        condition.loadRule4T = rows[row].loadRule4T;
        condition.shortRule2T = rows[row].shortRule2T;
        condition.loadRule2T = rows[row].loadRule2T;
        family.internalConditions.push_back(condition);
    }
    family.userConditions.emplace_back(1.0F, 0.01F);
    return family;
}

// Geometric interpolation by point index (the grid is logarithmic) between known points of one sign.
double between(double first, double last, double fraction) {
    // Neither value may be zero, since its logarithm is not finite, and the sign comes from first
    // alone. Halfway between -100 and -1 the result is -10.
    const double sign = first < 0.0 ? -1.0 : 1.0;
    return sign * std::exp(std::log(std::abs(first)) * (1.0 - fraction) + std::log(std::abs(last)) * fraction);
}

}  // namespace

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The length test must come first, or std::equal would read past the end of a shorter text.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The casts matter: tolower is undefined for most negative values, which a plain
               // char can hold.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::vector<std::complex<double>> rqInternalCorrection(std::string_view boardRevision) {
    // The tables are known at their first, middle and last points; the values in between follow the
    // smooth fall of the known ones, geometrically along the logarithmic grid.
    using Point = std::complex<double>;
    const bool revision13 = startsWithIgnoringCase(boardRevision, "1.3");
    const std::array<Point, 3> known =
        revision13 ? std::array<Point, 3>{Point(43653128.923915, -6287495179.753132),
                                          Point(249654.645743, -18177843.486275),
                                          Point(3479.704656, -54592.318436)}
                   : std::array<Point, 3>{Point(98096604.616587, -5916279822.517369),
                                          Point(303254.898441, -17228657.970168),
                                          Point(2141.626623, -51916.413982)};
    constexpr std::size_t half = (kInternalPoints - 1) / 2;
    std::vector<Point> table(kInternalPoints);
    for (std::size_t i = 0; i < kInternalPoints; ++i) {
        // Index 100 opens the second segment with fraction 0 and index 200 ends it with fraction
        // 1, so segment + 1 stays within the three known points. Index 150 gives 0.5, the
        // geometric mean of the last two.
        const std::size_t segment = i < half ? 0 : 1;
        const double fraction = static_cast<double>(i - segment * half) / static_cast<double>(half);
        const Point from = known[segment];
        const Point to = known[segment + 1];
        table[i] = {between(from.real(), to.real(), fraction), between(from.imag(), to.imag(), fraction)};
    }
    // Going through log and exp rounds, so the known points are put back exactly.
    table[0] = known[0];
    table[half] = known[1];
    table[kInternalPoints - 1] = known[2];
    return table;
}

std::optional<FamilyCalibration> familyCalibration(std::string_view deviceType, std::string_view boardRevision) {
    if (startsWithIgnoringCase(deviceType, "KX2")) {
        return kx2Tables();
    }
    if (startsWithIgnoringCase(deviceType, "RQ")) {
        return rqTables(boardRevision);
    }
    return std::nullopt;
}

}  // namespace kelvor
