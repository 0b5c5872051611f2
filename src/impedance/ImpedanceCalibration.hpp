#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "impedance/InterpolatorComplexPchip.hpp"

namespace kelvor {

// Which standards a calibration measures.
enum ImpedanceCalibMode_enum : uint32_t {
    IMPEDANCE_CALIB_NONE = 0,
    IMPEDANCE_CALIB_SO = 3,
    IMPEDANCE_CALIB_L = 4,
    IMPEDANCE_CALIB_SL = 5,
    IMPEDANCE_CALIB_OL = 6,
    IMPEDANCE_CALIB_SOL = 7,
    IMPEDANCE_CALIB_LLL = 8,
    IMPEDANCE_CALIB_INTERNAL = 16,
};

// The file's name of a mode ("SOL"); raises for a value that is no mode.
std::string impedanceCalibrationModeToString(uint32_t mode);
// The name of a step (0 to 3) or a trace slot (0, 1, 2, 8, 9, 10) in messages and in the file.
std::string impedanceStep2String(uint32_t mode, uint64_t index);

// A calculation rule: empty (measured), {a} (copy of entry a), {a, b, c} (entry a times b / c).
using CalibRule = std::vector<uint64_t>;
using ComplexTrace = std::vector<std::complex<double>>;
// (R, C) of a load or open standard, (R, L) of a short.
using StandardPair = std::pair<double, double>;

// One combination of ranges and amplifier gains the instrument measures with, and how its traces come
// about.
struct CalibCondition {
    // KX2 form: an external transimpedance amplifier in the current path.
    CalibCondition(float voltageRange, float currentRange, int64_t currentGain, int64_t voltageGain);
    // RQ form: the inputs' own ranges.
    CalibCondition(float voltageRange, float currentRange);

    // Whether the condition is swept in the step's four- (two-) terminal pass.
    bool needsFourTerminal(uint64_t step) const;
    bool needsTwoTerminal(uint64_t step) const;

    CalibRule shortRule4T;
    CalibRule openRule4T;
    CalibRule loadRule4T;
    CalibRule shortRule2T;
    CalibRule openRule2T;
    CalibRule loadRule2T;
    uint64_t loadStep4T = 2;
    uint64_t loadStep2T = 2;
    float voltageRange = 0.0F;
    float currentRange = 0.0F;
    float currentSignalRange = 0.0F;
    int64_t currentGain = 1;
    int64_t voltageGain = 1;
    double amplifierOffset = 0.0;
};

// FLAGS bits: which traces a rule derived (three indices) or copied (one index).
namespace calib_flags {
constexpr uint32_t kShortDerived = 0x1;
constexpr uint32_t kOpenDerived = 0x2;
constexpr uint32_t kLoadDerived = 0x4;
constexpr uint32_t kShortCopied = 0x10;
constexpr uint32_t kOpenCopied = 0x20;
constexpr uint32_t kLoadCopied = 0x40;
constexpr uint32_t kShort2PtDerived = 0x100;
constexpr uint32_t kLoad2PtDerived = 0x400;
constexpr uint32_t kTwoTerminalCopied = 0x4000;
}  // namespace calib_flags

// The calibration data of one condition. A trace point with a NaN real part is not measured; a trace is
// valid (and written to the file) only when every part of every point is finite.
struct CalibTraceEntry {
    CalibTraceEntry() = default;
    CalibTraceEntry(std::string nameTag, std::size_t points);

    std::string nameTag;
    uint32_t flags = 0;
    uint32_t voltageChannel = 0;
    uint32_t currentChannel = 0;
    uint32_t outputChannel = 0;
    std::vector<float> voltageRanges;
    std::vector<float> currentRanges;
    float extVoltageGain = 1.0F;
    float extCurrentGain = 1.0F;
    StandardPair shortRL{0.0, 0.0};
    StandardPair openRC{0.0, 0.0};
    StandardPair loadRC{0.0, 0.0};
    StandardPair short2TRL{0.0, 0.0};
    StandardPair open2TRC{0.0, 0.0};
    StandardPair load2TRC{0.0, 0.0};
    std::vector<double> frequency;
    ComplexTrace shortTrace;
    ComplexTrace openTrace;
    ComplexTrace loadTrace;
    ComplexTrace commonModeTrace;
    ComplexTrace short2PtTrace;
    ComplexTrace load2PtTrace;
    double voltageOffset = 0.0;
    double currentOffset = 0.0;
    std::array<InterpolatorComplexPchip, 5> interpolators;
};

bool isValidTrace(const ComplexTrace& trace);

// A calibration record: the header of the file and one entry per condition of the active list.
struct CalibTraces {
    // Derivations of entry row by a rule; rule indices and trace lengths are checked (a QOException names
    // what is wrong) before anything changes.
    void calculateShort4T(uint64_t row, const CalibRule& rule);
    void calculateOpen4T(uint64_t row, const CalibRule& rule);
    void calculateLoad4T(uint64_t row, const CalibRule& rule);
    void calculateShort2T(uint64_t row, const CalibRule& rule);
    void calculateLoad2T(uint64_t row, const CalibRule& rule);

    // The instrument's JSON calibration document, byte for byte; out is replaced, the record unchanged.
    void writeJson(std::vector<uint8_t>& out) const;

    uint32_t version = 1;
    std::string device;
    std::string time;
    std::string comment;
    std::string preamp;
    std::string lastInternalCalib;
    uint32_t mode = IMPEDANCE_CALIB_NONE;
    double start = 1000.0;
    double stop = 10000.0;
    uint64_t points = 2;
    std::vector<double> compDelay;
    std::vector<CalibTraceEntry> entries;
};

}  // namespace kelvor
