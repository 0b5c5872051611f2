#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "impedance/ImpedanceCalibration.hpp"

namespace kelvor {

// Letter case ignored, as the instrument families are named in device types.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// What an instrument family brings to a calibration: its conditions, sweep span and standards.
struct FamilyCalibration {
    std::vector<CalibCondition> internalConditions;
    std::vector<CalibCondition> userConditions;
    double freqStart = 1000.0;
    double freqStop = 100000000.0;
    uint64_t sampleCount = 201;
    double openCapacitance = 0.0;
    double strayCapacitance = 6.57e-15;
    double shortOffset = 0.0;
    double openResistance = 0.0;
    uint32_t voltageChannel = 0;
    uint32_t currentChannel = 0;
    uint32_t outputChannel = 0;
    // One factor per point of the internal sweep grid: the open trace is this times the load trace / R.
    std::vector<std::complex<double>> internalCorrection;
};

// The tables of the KX2 and RQ families; none for any other device type.
std::optional<FamilyCalibration> familyCalibration(std::string_view deviceType, std::string_view boardRevision);

// The RQ correction table of a board revision on the internal grid (201 points).
std::vector<std::complex<double>> rqInternalCorrection(std::string_view boardRevision);

}  // namespace kelvor
