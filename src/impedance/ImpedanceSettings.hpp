#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "impedance/ImpedanceCalibration.hpp"

namespace kelvor {

// The impedance module's working copy of its parameters and of what it read from the instrument.
struct ImpedanceSettings {
    bool calibrate = false;
    std::string device;
    // Bit i: step i has been measured.
    uint64_t status = 0;
    uint32_t mode = IMPEDANCE_CALIB_NONE;
    uint64_t step = 0;
    std::array<StandardPair, 4> loads{{{10.0, 0.0}, {100000.0, 0.0}, {1000.0, 0.0}, {1000000.0, 0.0}}};
    bool toDevice = false;
    double freqStart = 1000.0;
    double freqStop = 10000.0;
    uint64_t sampleCount = 21;
    double openCapacitance = 6.3e-14;
    double strayCapacitance = 6.57e-15;
    double shortOffset = 0.0;
    double openResistance = 1e10;
    uint32_t voltageChannel = 0;
    uint32_t currentChannel = 0;
    uint32_t outputChannel = 0;
    bool voltageInvert = false;
    bool currentInvert = false;
    uint64_t voltageDemod = 2;
    uint64_t currentDemod = 0;
    uint64_t outputDemod = 0;
    uint64_t outputSelect = 0;
    bool validation = true;
    std::vector<std::complex<double>> internalCorrection;
};

// The status at which the calibration of a mode is complete (0 for no mode).
int64_t expectedStatus(uint32_t mode, const std::string& deviceType);
// The step the next calibration should measure: the first one the expected status still misses.
uint64_t nextStep(uint64_t status, int64_t expected, uint64_t step);
// The standard (R, C) or (R, L) that a step measures.
StandardPair loadValue(const ImpedanceSettings& settings, uint64_t step);
// The drive (V peak) that keeps the current through a standard of the resistance, behind the output's
// 50 ohm, below k times the current range and the voltage across it below k times the voltage range; 0.3 V
// at most, and 0.3 V when a value is not a number.
double driveAmplitude(double k, double resistance, float currentRange, float voltageRange);

// What the user reads: lines of text, the last one the progress of a running step.
class MessageList {
public:
    struct Entry {
        int32_t level;
        std::string text;
    };

    void add(int32_t level, const std::string& text) { entries_.push_back({level, text}); }
    void clear() { entries_.clear(); }
    std::string text(bool withProgress) const;
    const std::vector<Entry>& entries() const { return entries_; }
    void setProgressFraction(double fraction) { progressFraction_ = fraction; }

private:
    std::vector<Entry> entries_;
    double progressFraction_ = -1.0;
};

// A message as the log shows it: the ohm entity as "Ohm".
std::string plainText(std::string text);

// Whether the loads allow a step; in mode LLL refuses loads too close to a short, an open or each other,
// with a message per problem.
bool validateLoads(const ImpedanceSettings& settings, MessageList& messages);

// The parallel (R > 100 ohm) or series estimate of a measured standard against its reference. The
// resistance comes from the points below resistanceBelow, the reactive part from those in
// [reactiveFrom, reactiveBelow): the decade where the standard's parasitic element shows, or, when the sweep
// has no point there, the decade from the sweep's first point at or above it (a sweep that ends below it:
// its top decade), so that a sweep short of that decade still gives a value.
struct TraceEstimate {
    bool parallel = false;
    double resistance = 0.0;  // NaN when no point was counted
    double reactive = 0.0;    // Cp or Ls; NaN when no point was counted
    double resistanceBelow = 0.0;  // Hz
    double reactiveFrom = 0.0;     // Hz
    double reactiveBelow = 0.0;    // Hz
    bool voltageUnderflow = false;
};

TraceEstimate estimateTrace(const std::vector<double>& grid, const std::vector<double>& realz,
                            const std::vector<double>& imagz, const StandardPair& reference,
                            const std::vector<uint64_t>& flags);
// Raises the QOException that a checked estimate fails with; nothing for a passing one.
void checkTraceEstimate(const TraceEstimate& estimate, const StandardPair& reference, bool internalTwoTerminal);

}  // namespace kelvor
