#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "node/ModuleWaveHeader.hpp"

namespace kelvor {

// A control advisor's response: "grid", "x" and "y" of equal length.
struct CoreAdvisorWave : ModuleWaveHeader {
    enum AdvisorResultType_enum : uint8_t {
        ADVISOR_RESULT_FREQUENCY_RESPONSE = 0,
        ADVISOR_RESULT_STEP_RESPONSE = 1,
    };

    CoreAdvisorWave();
    // Raises QOAPIException "Illegal size of vectors in CoreAdvisorWave." unless the lengths agree.
    CoreAdvisorWave(AdvisorResultType_enum type, uint8_t flags, const std::vector<double>& grid,
                    const std::vector<double>& x, const std::vector<double>& y);

    std::vector<double>& getSignal(const std::string& name) { return lookupSignal(signals, name); }
    const std::vector<double>& getSignal(const std::string& name) const {
        return lookupSignal(signals, name);
    }

    DoubleSignalMap signals;
};

}  // namespace kelvor
