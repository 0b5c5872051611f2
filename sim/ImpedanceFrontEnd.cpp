/*
 * Simulates an impedance measurement from the device to the numbers a client sees. A text
 * description becomes a SimDeviceUnderTest, its true impedance passes through a bilinear error
 * that depends on range and frequency, and a user calibration can undo that error from its short,
 * open and load traces. SimImpedanceUnit::reading joins these steps and keeps the last parsed
 * calibration, while simImpedanceParameters turns the result into the pair of values a model
 * shows. The two parsers fail differently: a bad device description throws, a bad calibration
 * document yields nothing and the raw reading stands.
 */
#include "sim/ImpedanceFrontEnd.hpp"

#include "base/JsonParser.hpp"
#include "sim/SimInputLimits.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace kelvor {

namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Adds conductance and susceptance, then inverts. A resistance of zero or less counts as infinite
// conductance, which avoids dividing by zero.
Complex parallelRC(double r, double c, double frequency) {
    const Complex admittance = Complex(r > 0.0 ? 1.0 / r : std::numeric_limits<double>::infinity(), 0.0) +
                               Complex(0.0, kTwoPi * frequency * c);
    return 1.0 / admittance;
}

// Decades by which a range lies below the top one: 1e-4 under a top of 0.01 gives log10(100) = 2.
// Ranges above the top, zero or negative give 0.
double rangeSteps(double range, double top) {
    return range > 0.0 ? std::max(0.0, std::log10(top / range)) : 0.0;
}

// An element that is no number makes get_value throw; SimUserCalibration::parse relies on that to
// reject the document.
std::vector<double> numbersOf(const boost::property_tree::ptree& array) {
    std::vector<double> numbers;
    for (const auto& element : array) {
        numbers.push_back(element.second.get_value<double>());
    }
    return numbers;
}

std::vector<Complex> traceOf(const boost::property_tree::ptree& trace) {
    std::vector<Complex> points;
    for (const auto& point : trace) {
        const auto parts = numbersOf(point.second);
        points.emplace_back(parts.at(0), parts.at(1));
    }
    return points;
}

// A missing key, or fewer than two numbers, throws instead of giving a half-filled pair.
Complex pairOf(const boost::property_tree::ptree& condition, const char* key) {
    const auto parts = numbersOf(condition.get_child(key));
    return {parts.at(0), parts.at(1)};
}

Complex interpolated(InterpolatorComplexPchip& curve, const std::vector<double>& grid,
                     const std::vector<Complex>& trace, double frequency) {
    // The grid must ascend for the binary search. k is the upper end of the interval used, clamped
    // so that it has a point on both sides even outside the grid: with 1, 10 and 100 kHz, 5 kHz
    // gives k = 1, and 200 kHz gives 3, clamped to 2.
    const auto above = std::upper_bound(grid.begin(), grid.end(), frequency);
    const auto k = std::clamp<std::size_t>(static_cast<std::size_t>(above - grid.begin()), 1, grid.size() - 1);
    return curve.interpolate(grid, trace, k, frequency);
}

// The tolerance is relative, so microampere and volt ranges are compared equally strictly; two
// zeros match.
bool sameRange(double a, double b) {
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

}  // namespace

Complex SimDeviceUnderTest::impedance(double frequency) const {
    const double omega = kTwoPi * frequency;
    if (open) {
        return {std::numeric_limits<double>::infinity(), 0.0};
    }
    if (!parallel) {
        Complex z(resistance, omega * inductance);
        // Zero capacitance means no capacitor here; computing its reactance would divide by zero.
        if (capacitance > 0.0) {
            z += Complex(0.0, -1.0 / (omega * capacitance));
        }
        return z;
    }
    // In parallel, a zero resistance or inductance likewise leaves the branch out and does not
    // short the device.
    Complex admittance(0.0, omega * capacitance);
    if (resistance > 0.0) {
        admittance += 1.0 / resistance;
    }
    if (inductance > 0.0) {
        admittance += Complex(0.0, -1.0 / (omega * inductance));
    }
    return 1.0 / admittance;
}

SimDeviceUnderTest SimDeviceUnderTest::parse(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    SimDeviceUnderTest dut;
    const std::string first = words.empty() ? "" : words.front();
    if (first == "short") {
        dut.resistance = 0.0;
        return dut;
    }
    if (first == "open") {
        dut.open = true;
        return dut;
    }
    if (first == "load") {
        dut.parallel = true;
        // The resistance stays at the default 1000 ohm, which is the other half of the load.
        dut.capacitance = 6.57e-15;
        return dut;
    }
    std::size_t at = 0;
    if (first == "series" || first == "parallel") {
        dut.parallel = first == "parallel";
        at = 1;
    }
    // Elements come as name and value pairs after the optional topology word, so an empty text or
    // a name without a value ends here.
    if (at + 2 > words.size() || (words.size() - at) % 2 != 0) {
        throw std::invalid_argument("expected short, open, load or elements such as r 1000");
    }
    // Clears the default 1000 ohm, so that "c 100e-12" is a bare capacitor. An element given twice
    // keeps its last value.
    dut.resistance = 0.0;
    for (; at + 1 < words.size(); at += 2) {
        const double value = std::stod(words[at + 1]);
        // std::stod also accepts "inf" and "nan", hence the explicit check.
        if (!std::isfinite(value) || value < 0.0) {
            throw std::invalid_argument("an element's value must be finite and not negative");
        }
        if (words[at] == "r") {
            dut.resistance = value;
        } else if (words[at] == "l") {
            dut.inductance = value;
        } else if (words[at] == "c") {
            dut.capacitance = value;
        } else {
            throw std::invalid_argument("no element " + words[at]);
        }
    }
    return dut;
}

Complex simFrontEndReading(const SimDeviceUnderTest& dut, double frequency, const SimImpedanceRanges& ranges) {
    const double omega = kTwoPi * frequency;
    // Both the gain and the delay grow as the ranges shrink: at 1e-4 A and 3 V there are 2 current
    // steps and no voltage steps, so the gain is 1.028 and the delay 6 ns.
    const double currentSteps = rangeSteps(ranges.current, 0.01);
    const double voltageSteps = rangeSteps(ranges.voltage, 3.0);
    const Complex gain = (1.02 + 0.004 * currentSteps + 0.002 * voltageSteps) *
                         std::polar(1.0, -omega * (4e-9 + 1e-9 * currentSteps));
    const Complex seriesOffset(0.05, omega * 3e-9);
    const Complex strayAdmittance(1e-9, omega * 1.5e-12);
    // The limit of (A Z + B) / (C Z + 1) for infinite Z is A / C; putting the infinite impedance
    // into the formula would give no usable number.
    if (dut.open) {
        return gain / strayAdmittance;
    }
    constexpr double kTwoTerminalSourceResistance = 100.0;
    const Complex z = dut.impedance(frequency) + (ranges.twoTerminal ? kTwoTerminalSourceResistance : 0.0);
    return (gain * z + seriesOffset) / (strayAdmittance * z + 1.0);
}

std::optional<SimUserCalibration> SimUserCalibration::parse(const std::string& json) {
    try {
        boost::property_tree::ptree document;
        readBoundedJson(json, "a user calibration", document, SimInputLimits::calibrationDocument);
        SimUserCalibration calibration;
        for (const auto& element : document.get_child("TRACES")) {
            const auto& condition = element.second.get_child("CONDITION");
            const auto& trace = element.second.get_child("TRACE");
            // An entry lacking one of the standards is passed over and the others still count,
            // whereas an exception anywhere in the loop discards the whole document.
            if (!trace.get_child_optional("SHORT") || !trace.get_child_optional("OPEN") ||
                !trace.get_child_optional("LOAD")) {
                continue;
            }
            Entry entry;
            entry.currentRange = numbersOf(condition.get_child("CURRENTRANGES")).at(0);
            entry.voltageRange = numbersOf(condition.get_child("VOLTAGERANGES")).at(0);
            entry.frequency = numbersOf(trace.get_child("FREQUENCY"));
            entry.shortTrace = traceOf(trace.get_child("SHORT"));
            entry.openTrace = traceOf(trace.get_child("OPEN"));
            entry.loadTrace = traceOf(trace.get_child("LOAD"));
            entry.shortRL = pairOf(condition, "SHORTRL");
            entry.openRC = pairOf(condition, "OPENRC");
            entry.loadRC = pairOf(condition, "LOADRC");
            const std::size_t points = entry.frequency.size();
            // correct() reads all three traces on the one frequency grid, so their lengths must
            // agree.
            if (points < 3 || entry.shortTrace.size() != points || entry.openTrace.size() != points ||
                entry.loadTrace.size() != points) {
                continue;
            }
            calibration.entries_.push_back(std::move(entry));
        }
        if (calibration.entries_.empty()) {
            return std::nullopt;
        }
        return calibration;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first entry whose current and voltage ranges both match is used. The method is not const
// because interpolation works on the curve objects held in the entry.
Complex SimUserCalibration::correct(Complex reading, double frequency, const SimImpedanceRanges& ranges) {
    for (Entry& entry : entries_) {
        if (!sameRange(entry.currentRange, ranges.current) || !sameRange(entry.voltageRange, ranges.voltage)) {
            continue;
        }
        const Complex zs = interpolated(entry.shortCurve, entry.frequency, entry.shortTrace, frequency);
        const Complex zo = interpolated(entry.openCurve, entry.frequency, entry.openTrace, frequency);
        const Complex zl = interpolated(entry.loadCurve, entry.frequency, entry.loadTrace, frequency);
        const Complex shortTrue(entry.shortRL.real(), kTwoPi * frequency * entry.shortRL.imag());
        const Complex openTrue = parallelRC(entry.openRC.real(), entry.openRC.imag(), frequency);
        const Complex loadTrue = parallelRC(entry.loadRC.real(), entry.loadRC.imag(), frequency);
        // A bilinear error keeps cross ratios: the reading sits among the standards' readings as the true
        // impedance sits among the standards.
        const Complex ratio = (reading - zs) * (zl - zo) / ((reading - zo) * (zl - zs));
        // q equals (Z - short) / (Z - open) for the true Z, and the return line solves that for Z.
        // A reading equal to zs gives q = 0 and so the true short; one equal to zl gives ratio 1
        // and so the true load.
        const Complex q = ratio * (loadTrue - shortTrue) / (loadTrue - openTrue);
        return (shortTrue - q * openTrue) / (1.0 - q);
    }
    return reading;
}

Complex SimImpedanceUnit::reading(double frequency, const SimImpedanceRanges& ranges, bool userCalibrationOn,
                                  const std::string& userCalibration) {
    const Complex raw = simFrontEndReading(dut_, frequency, ranges);
    if (!userCalibrationOn || userCalibration.empty()) {
        return raw;
    }
    // The bytes are remembered even when parsing fails, so an unusable document is not parsed
    // again for each reading.
    if (userCalibration != calibrationBytes_) {
        calibrationBytes_ = userCalibration;
        calibration_ = SimUserCalibration::parse(userCalibration);
    }
    return calibration_ ? calibration_->correct(raw, frequency, ranges) : raw;
}

// Series values come from z and parallel ones from y = 1 / z. For 1000 ohm in series with 100 pF
// at 1 MHz the reactance is about -1592 ohm, so model 4 gives D of about 0.63 and 100 pF, and
// model 5 gives Q of about 1.59.
std::pair<double, double> simImpedanceParameters(int model, Complex z, double frequency) {
    const double omega = kTwoPi * frequency;
    const Complex y = 1.0 / z;
    const double cs = -1.0 / (omega * z.imag());
    const double ls = z.imag() / omega;
    const double d = std::abs(z.real() / z.imag());
    switch (model) {
        case 1: return {z.real(), cs};
        case 2: return {z.real(), ls};
        case 3: return {y.real(), y.imag()};
        case 4: return {d, cs};
        case 5: return {1.0 / d, cs};
        case 6: return {d, ls};
        case 7: return {1.0 / d, ls};
        default: return {1.0 / y.real(), y.imag() / omega};
    }
}

}  // namespace kelvor
