#pragma once

#include "impedance/InterpolatorComplexPchip.hpp"

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// The device under test at the impedance unit's terminals: R, L and C in series or in parallel (a zero
// value leaves its element out), or an open.
struct SimDeviceUnderTest {
    bool parallel = false;
    bool open = false;
    double resistance = 1000.0;
    double inductance = 0.0;
    double capacitance = 0.0;

    std::complex<double> impedance(double frequency) const;
    // "r 1000", "c 100e-12", "series r 10 l 1e-6", "parallel r 1e6 c 1e-12", or the references of a user
    // calibration: "short", "open", "load" (1 kohm in parallel with 6.57 fF). Raises std::invalid_argument.
    static SimDeviceUnderTest parse(const std::string& text);
};

// The ranges the front end measures in, and whether it measures two-terminal (the unit's mode 1): the
// voltage is then taken behind the instrument's 100 ohm source resistance, which reads in series with the
// device under test.
struct SimImpedanceRanges {
    double current = 0.01;  // A
    double voltage = 1.0;   // V
    bool twoTerminal = false;
};

// What the uncalibrated front end reads for a true impedance: a bilinear error with a gain and phase error
// A, a series offset B and a parallel stray admittance C, all depending on range and frequency:
// Zm = (A Z + B) / (C Z + 1).
std::complex<double> simFrontEndReading(const SimDeviceUnderTest& dut, double frequency,
                                        const SimImpedanceRanges& ranges);

// A user calibration as the instrument received it: the short, open and load traces of the entry measured
// in the ranges in use correct a reading back to the true impedance of the standards' model.
class SimUserCalibration {
public:
    // Nothing when the document is no calibration or holds no complete short-open-load entry.
    static std::optional<SimUserCalibration> parse(const std::string& json);
    // The corrected impedance; the reading itself when no entry matches the ranges.
    std::complex<double> correct(std::complex<double> reading, double frequency, const SimImpedanceRanges& ranges);

private:
    struct Entry {
        double currentRange = 0.0;
        double voltageRange = 0.0;
        std::vector<double> frequency;
        std::vector<std::complex<double>> shortTrace, openTrace, loadTrace;
        std::complex<double> shortRL, openRC, loadRC;  // (R, L) and (R, C) of the standards
        InterpolatorComplexPchip shortCurve, openCurve, loadCurve;
    };
    std::vector<Entry> entries_;
};

// The impedance unit of one instrument: the device under test, the front end and the user calibration the
// instrument holds (parsed again whenever its bytes change).
class SimImpedanceUnit {
public:
    void setDeviceUnderTest(const SimDeviceUnderTest& dut) { dut_ = dut; }
    std::complex<double> reading(double frequency, const SimImpedanceRanges& ranges, bool userCalibrationOn,
                                 const std::string& userCalibration);

private:
    SimDeviceUnderTest dut_;
    std::string calibrationBytes_;
    std::optional<SimUserCalibration> calibration_;
};

// The two parameters of an impedance sample by the representation model (0 Rp Cp, 1 Rs Cs, 2 Rs Ls, 3 G B,
// 4 D Cs, 5 Q Cs, 6 D Ls, 7 Q Ls).
std::pair<double, double> simImpedanceParameters(int model, std::complex<double> z, double frequency);

}  // namespace kelvor
