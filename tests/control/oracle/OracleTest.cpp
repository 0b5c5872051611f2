// The library against numpy and scipy: control_oracle.py computes every reference value in one run.
#include "control/FrequencyResponse.hpp"
#include "control/Interconnection.hpp"
#include "control/Margins.hpp"
#include "control/PidLoopModel.hpp"
#include "control/PidResponse.hpp"
#include "control/PllLoopModel.hpp"
#include "control/Roots.hpp"
#include "control/StateSpace.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::control {
namespace {

using Complexes = std::vector<std::complex<double>>;

// One case: kind|name|tolerance|field|field|...
struct OracleRow {
    std::string kind;
    std::string name;
    double tolerance = 0.0;
    std::vector<std::vector<double>> fields;

    // Field 0 is the first one after the tolerance. A missing field throws through at() instead of
    // being read out of bounds.
    const std::vector<double>& operator[](size_t index) const { return fields.at(index); }
    // Complex lists are stored flat as real, imaginary, real, imaginary: "1 2 3 -4" becomes 1+2i
    // and 3-4i. A last value without a partner is ignored.
    Complexes complexes(size_t index) const {
        const auto& flat = fields.at(index);
        Complexes values;
        for (size_t i = 0; i + 1 < flat.size(); i += 2) {
            values.emplace_back(flat[i], flat[i + 1]);
        }
        return values;
    }
};

// The line must not be empty, because its last character is read below. Kind, name and tolerance
// are required, and at() throws when one is missing.
OracleRow parseRow(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream stream(line);
    for (std::string part; std::getline(stream, part, '|');) {
        parts.push_back(part);
    }
    // getline yields no part after a final separator, so an empty last field would vanish and
    // shift the field count. "roots|a|1e-9|5|" has two fields, the second an empty list, as for a
    // polynomial without roots.
    if (line.back() == '|') {
        parts.emplace_back();
    }
    OracleRow row;
    row.kind = parts.at(0);
    row.name = parts.at(1);
    row.tolerance = std::strtod(parts.at(2).c_str(), nullptr);
    for (size_t i = 3; i < parts.size(); ++i) {
        std::vector<double> values;
        std::istringstream numbers(parts[i]);
        // Numbers are split off as text and converted by strtod, which also accepts "inf" and
        // "nan"; a token that is no number becomes 0 and does not end the list.
        for (std::string number; numbers >> number;) {
            values.push_back(std::strtod(number.c_str(), nullptr));
        }
        row.fields.push_back(std::move(values));
    }
    return row;
}

// The script runs on the first call only; the static local keeps the rows for the other tests in
// the process. A failed start or run leaves the list empty, which rowsOf turns into a test
// failure.
const std::vector<OracleRow>& oracleRows() {
    static const std::vector<OracleRow> rows = [] {
        const std::string command =
            "/usr/bin/python3 " + (test::sourceDir() / "tests/control/oracle/control_oracle.py").string();
        std::vector<OracleRow> parsed;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return parsed;
        }
        std::string text;
        char buffer[65536];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, got);
        }
        // pclose waits for the script and returns its status. Output is parsed only after a clean
        // exit, so a script that dies halfway does not pass off its first rows as the full set.
        if (pclose(pipe) != 0) {
            return std::vector<OracleRow>{};
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            parsed.push_back(parseRow(line));
        }
        return parsed;
    }();
    return rows;
}

// The tests loop over the result, and a loop over nothing would pass. The expectation here makes a
// missing kind fail instead.
std::vector<OracleRow> rowsOf(const std::string& kind) {
    std::vector<OracleRow> selected;
    for (const auto& row : oracleRows()) {
        if (row.kind == kind) {
            selected.push_back(row);
        }
    }
    EXPECT_FALSE(selected.empty()) << "no '" << kind << "' cases: does control_oracle.py run?";
    return selected;
}

// Worst relative deviation when each wanted value takes its nearest unused partner.
double setDeviation(Complexes got, const Complexes& want) {
    double worst = 0.0;
    for (const auto& w : want) {
        // Too few values give infinity, which fails against a finite tolerance. Surplus values go
        // unnoticed here, so callers compare the sizes first.
        if (got.empty()) {
            return INFINITY;
        }
        const auto nearest = std::min_element(
            got.begin(), got.end(), [&](auto a, auto b) { return std::abs(a - w) < std::abs(b - w); });
        // The floor avoids a division by zero when the wanted value is 0, but it also makes that
        // case almost exact: a result of 1e-12 for 0 gives a deviation of 1e288.
        worst = std::max(worst, std::abs(*nearest - w) / std::max(std::abs(w), 1e-300));
        // Each value serves once, so a double root needs two computed roots near it. This is why
        // the list is taken by value.
        got.erase(nearest);
    }
    return worst;
}

// Uses the same floor as setDeviation, so a wanted zero tolerates practically no error.
double relativeDeviation(std::complex<double> got, std::complex<double> want) {
    return std::abs(got - want) / std::max(std::abs(want), 1e-300);
}

// Fits the kinds whose fields 0 and 1 are numerator and denominator. The defaults give a system
// without sampling time or delay.
TransferFn transferFn(const OracleRow& row, double samplingTime = 0.0, double delay = 0.0) {
    return TransferFn(row[0], row[1], TransferFnProps(samplingTime, delay, "", "", ""));
}

TEST(OracleTest, RootsAgreeWithNumpyAsSets) {
    for (const auto& row : rowsOf("roots")) {
        SCOPED_TRACE(row.name);
        const Complexes want = row.complexes(1);
        const Complexes got = roots(row[0]);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_LE(setDeviation(got, want), row.tolerance);
    }
}

TEST(OracleTest, HighDegreeRootsAreAllFound) {
    for (const auto& row : rowsOf("rootsLarge")) {
        SCOPED_TRACE(row.name);
        const Complexes want = row.complexes(1);
        const Complexes got = roots(row[0]);
        ASSERT_EQ(got.size(), want.size());
        const double worst = setDeviation(got, want);
        EXPECT_LE(worst, row.tolerance);
        // Printed on passing runs too, so that a slow loss of accuracy can be seen before it
        // reaches the tolerance.
        std::cout << "worst relative root deviation, " << row.name << ": " << worst << '\n';
    }
}

TEST(OracleTest, FrequencyResponseAndBode) {
    for (const auto& row : rowsOf("freq")) {
        SCOPED_TRACE(row.name);
        // Field 2 holds sampling time, delay and the Hz flag. Field 3 is the grid, 4 the complex
        // response, 5 the magnitude and 6 the phase.
        const TransferFn g = transferFn(row, row[2][0], row[2][1]);
        const bool inHz = row[2][2] != 0.0;
        const Complexes want = row.complexes(4);
        const Complexes got = freqResponse(g, row[3], inHz);
        const BodeData data = bode(g, row[3], inHz);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(data.magnitude.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(row[3][i]);
            EXPECT_LE(relativeDeviation(got[i], want[i]), row.tolerance);
            EXPECT_LE(relativeDeviation(data.magnitude[i], row[5][i]), row.tolerance);
            // The phase is compared absolutely, as it may pass through zero. A result that differs
            // by a full turn fails, so both sides must unwrap alike.
            EXPECT_NEAR(data.phase[i], row[6][i], row.tolerance);
        }
    }
}

TEST(OracleTest, RealisationMatchesTf2ss) {
    for (const auto& row : rowsOf("tf2ss")) {
        SCOPED_TRACE(row.name);
        const StateSpace model = toStateSpace(transferFn(row));
        // The order must follow fields 2 to 5 of the row, because the index m picks both the
        // matrix and its field. Each matrix is compared as a flat list in storage order.
        const std::vector<const Matrix*> got = {&model.A, &model.B, &model.C, &model.D};
        for (size_t m = 0; m < got.size(); ++m) {
            SCOPED_TRACE(m);
            ASSERT_EQ(got[m]->values.size(), row[2 + m].size());
            for (size_t i = 0; i < row[2 + m].size(); ++i) {
                const double want = row[2 + m][i];
                // The tolerance is relative for entries above 1 in magnitude and absolute below,
                // so that zeros in the matrices can be compared: 0 allows the tolerance itself,
                // 1000 a thousand times it.
                EXPECT_NEAR(got[m]->values[i], want, row.tolerance * std::max(1.0, std::abs(want)));
            }
        }
    }
}

TEST(OracleTest, ZerosPolesAndGainMatchTf2zpk) {
    for (const auto& row : rowsOf("zpk")) {
        SCOPED_TRACE(row.name);
        const ZeroPoleGain zpk = zeroPoleGain(transferFn(row));
        ASSERT_EQ(zpk.zeros.size(), row.complexes(2).size());
        ASSERT_EQ(zpk.poles.size(), row.complexes(3).size());
        EXPECT_LE(setDeviation(zpk.zeros, row.complexes(2)), row.tolerance);
        EXPECT_LE(setDeviation(zpk.poles, row.complexes(3)), row.tolerance);
        EXPECT_LE(relativeDeviation(zpk.gain, row[4][0]), row.tolerance);
    }
}

TEST(OracleTest, PadeCoefficients) {
    for (const auto& row : rowsOf("pade")) {
        SCOPED_TRACE(row.name);
        const auto [num, den] = padeCoefficients(row[0][0], static_cast<unsigned>(row[0][1]));
        ASSERT_EQ(num.size(), row[1].size());
        ASSERT_EQ(den.size(), row[2].size());
        // One index reads both polynomials, so the denominator must be at least as long as the
        // numerator.
        for (size_t i = 0; i < num.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(relativeDeviation(num[i], row[1][i]), row.tolerance);
            EXPECT_LE(relativeDeviation(den[i], row[2][i]), row.tolerance);
        }
    }
}

TEST(OracleTest, ProductAndFeedbackPointwise) {
    for (const auto& row : rowsOf("interconnect")) {
        SCOPED_TRACE(row.name);
        const TransferFn g(row[0], row[1], {});
        const TransferFn h(row[2], row[3], {});
        // Both results are compared by value at complex points and not by coefficients, so a
        // common factor or scale in numerator and denominator does not matter.
        const TransferFn product = mult(g, h);
        const TransferFn closed = feedback(g, h);
        const Complexes points = row.complexes(4);
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(relativeDeviation(evalRational(product.numerator, product.denominator, points[i]),
                                        row.complexes(5)[i]),
                      row.tolerance);
            EXPECT_LE(relativeDeviation(evalRational(closed.numerator, closed.denominator, points[i]),
                                        row.complexes(6)[i]),
                      row.tolerance);
        }
    }
}

// Pairs (frequency, margin) in any order against the bracketed crossovers.
void expectSameCrossings(const std::vector<double>& frequencies, const std::vector<double>& margins,
                         const std::vector<double>& wantPairs, double tolerance) {
    // Ensures one found crossing per wanted pair. With no pairs both lists are empty and the loop
    // is skipped, so the search below never runs on an empty range.
    ASSERT_EQ(frequencies.size() * 2, wantPairs.size());
    for (size_t i = 0; i < wantPairs.size(); i += 2) {
        const double wantFrequency = wantPairs[i];
        SCOPED_TRACE(wantFrequency);
        const auto nearest = std::min_element(
            frequencies.begin(), frequencies.end(),
            [&](double a, double b) { return std::abs(a - wantFrequency) < std::abs(b - wantFrequency); });
        EXPECT_LE(std::abs(*nearest - wantFrequency), tolerance * wantFrequency);
        // The position of the nearest frequency selects its margin, so the two lists must run in
        // parallel.
        const double margin = margins[static_cast<size_t>(nearest - frequencies.begin())];
        EXPECT_LE(std::abs(margin - wantPairs[i + 1]), tolerance * std::max(1.0, std::abs(wantPairs[i + 1])));
    }
}

TEST(OracleTest, MarginsAgainstBracketedCrossovers) {
    for (const auto& row : rowsOf("margins")) {
        SCOPED_TRACE(row.name);
        // Field 2 holds the delay first and the sampling time second, the reverse of the "freq"
        // rows; its third value is the expected stability.
        const Margins m = allMargins(transferFn(row, row[2][1], row[2][0]));
        EXPECT_EQ(m.stable, row[2][2] != 0.0);
        expectSameCrossings(m.gainMarginFrequencies, m.gainMargins, row[3], row.tolerance);
        expectSameCrossings(m.phaseMarginFrequencies, m.phaseMargins, row[4], row.tolerance);
    }
}

TEST(OracleTest, BandwidthAgainstBracketedLevel) {
    for (const auto& row : rowsOf("bandwidth")) {
        SCOPED_TRACE(row.name);
        EXPECT_LE(relativeDeviation(bandwidth(transferFn(row), false), row[2][0]), row.tolerance);
    }
}

TEST(OracleTest, StepAgainstScipy) {
    const std::atomic<bool> interrupt{false};
    for (const auto& row : rowsOf("step")) {
        SCOPED_TRACE(row.name);
        // Field 2 holds the end time and the number of points, not of steps: the response must
        // have as many values as field 3.
        const auto count = static_cast<uint64_t>(row[2][1]);
        const auto response =
            integrateStateSpace(toStateSpace(transferFn(row)), 0.0, row[2][0], count, 0.0, interrupt);
        ASSERT_EQ(response.size(), row[3].size());
        for (size_t k = 0; k < response.size(); ++k) {
            SCOPED_TRACE(response[k].first);
            // An absolute tolerance, since a step response can start at or cross zero.
            EXPECT_NEAR(response[k].second, row[3][k], row.tolerance);
        }
    }
}

TEST(OracleTest, PllLoopAgainstFreqzAndDbode) {
    for (const auto& row : rowsOf("pll")) {
        SCOPED_TRACE(row.name);
        const auto& p = row[0];
        const PllLoopModel model = buildLoopModel(p[0], p[1], p[2], static_cast<uint64_t>(p[3]), p[4],
                                                  static_cast<uint64_t>(p[5]));
        const auto& grid = row[1];
        const Complexes closed = row.complexes(2);
        const Complexes opened = row.complexes(3);
        // The same p[3] that built the model is passed again here, so the chain and the model
        // agree on it.
        const LoopChain chain = openLoopChain(model, static_cast<uint64_t>(p[3]));
        const Complexes gotClosed = closedLoopResponse(chain, grid);
        ASSERT_EQ(gotClosed.size(), closed.size());
        for (size_t k = 0; k < grid.size(); ++k) {
            SCOPED_TRACE(grid[k]);
            EXPECT_LE(relativeDeviation(gotClosed[k], closed[k]), row.tolerance);
            const auto [magnitude, phase] = chainResponseAt(chain, grid[k]);
            // The point on the unit circle carries a rounding of ε on either side, which the oscillator's
            // 1/(z - 1) magnifies by 1/ω: below 20 Hz at the fastest rate that is more than 1e-9.
            const double omega = 2.0 * M_PI * grid[k] * model.nco.samplingTime;
            // The allowance grows as the frequency falls: ω = 0.1 adds about 9e-15, ω = 1e-6 about
            // 9e-10. A grid frequency of 0 would make it infinite, so the grid has to start above
            // zero.
            EXPECT_LE(relativeDeviation(std::polar(magnitude, phase), opened[k]),
                      row.tolerance + 4.0 * DBL_EPSILON / omega);
        }
    }
}

// The fields of a "pid" row's first list, in the script's order.
PidParams pidParamsOf(const std::vector<double>& v) {
    // The list needs at least 25 values, as the indices are not checked. Inserting a value in the
    // script shifts all later ones, so both sides have to change together.
    PidParams params;
    params.tfInput = static_cast<int64_t>(v[0]);
    params.tfOutput = static_cast<int64_t>(v[1]);
    params.tfClosedLoop = static_cast<int64_t>(v[2]);
    params.p = v[3];
    params.i = v[4];
    params.d = v[5];
    params.dLimitTimeConstant = v[6];
    params.inputSignal = static_cast<int64_t>(v[7]);
    params.outputSignal = static_cast<int64_t>(v[8]);
    params.targetBw = v[9];
    params.dutSource = static_cast<int64_t>(v[10]);
    params.dutDelay = v[11];
    params.dutGain = v[12];
    params.dutBw = v[13];
    params.dutFCenter = v[14];
    params.dutDamping = v[15];
    params.dutQ = v[16];
    params.harmonic = static_cast<int64_t>(v[17]);
    params.demodTimeConstant = v[18];
    params.demodOrder = static_cast<int64_t>(v[19]);
    params.inputScaling = v[20];
    params.freqStart = v[21];
    params.freqStop = v[22];
    params.timeStart = v[23];
    params.timeStop = v[24];
    // Not part of the row: every case runs with this value.
    params.advancedMode = 1.0;
    return params;
}

// The size check ends only this helper, so the caller goes on with its next comparison. The wanted
// list must not be empty, because its largest element is dereferenced.
void expectCoefficients(const Poly& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    // The tolerance follows the largest coefficient: for {1, 1001, 1000} each entry may be off by
    // about 1e-9, the small leading 1 included.
    const double scale = std::abs(*std::max_element(want.begin(), want.end(),
                                                    [](double a, double b) { return std::abs(a) < std::abs(b); }));
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(got[k], want[k], 1e-12 * scale) << "coefficient " << k;
    }
}

TEST(OracleTest, PidModelBlocksAndAdvisorResponsesAgainstScipy) {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{false};
    for (const auto& row : rowsOf("pid")) {
        SCOPED_TRACE(row.name);
        const PidParams params = pidParamsOf(row[0]);
        const PidModel model(device, params);
        // Each block takes three fields from field 1 on: numerator, denominator and delay. Block 4
        // ends at field 15, so the frequency response is field 16 and the step response field 17.
        for (uint64_t b = 0; b < 5; ++b) {
            SCOPED_TRACE(b);
            const TransferFn& block = model.getSystemByIdx(b);
            const TransferFn rebuilt(row[1 + 3 * b], row[2 + 3 * b], TransferFnProps());
            // Compared after the same normalisation: equal length, no common leading zero.
            expectCoefficients(block.numerator, rebuilt.numerator);
            expectCoefficients(block.denominator, rebuilt.denominator);
            EXPECT_DOUBLE_EQ(block.props.delay, row[3 + 3 * b][0]);
        }
        PidResponse response;
        calculatePidResponse(device, params, interrupt, response);
        const Complexes frequency = row.complexes(16);
        ASSERT_EQ(response.frequencyResponse.size(), frequency.size());
        for (size_t k = 0; k < frequency.size(); ++k) {
            SCOPED_TRACE(response.freqGrid[k]);
            // The frequency response has a fixed relative limit; the row's own tolerance applies
            // to the step response alone.
            EXPECT_LE(relativeDeviation(response.frequencyResponse[k], frequency[k]), 1e-9);
        }
        const auto& step = row[17];
        ASSERT_EQ(response.stepResponse.size(), step.size());
        for (size_t k = 0; k < step.size(); ++k) {
            SCOPED_TRACE(response.stepResponse[k].first);
            EXPECT_NEAR(response.stepResponse[k].second, step[k], row.tolerance);
        }
    }
}

}  // namespace
}  // namespace kelvor::control
