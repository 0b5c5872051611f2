#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelvor {

// Hardware facts of the compile target, process-wide. Defaults until a target is applied: names
// "default" and "....", every number 0. Guarded by compileMutex().
extern std::string targetName;
extern std::string targetShortName;
extern int32_t bitstreamVersion;
extern float sampleFullScale;
extern int32_t clockPeriodPs;
extern int32_t waitOverhead;
extern std::array<int32_t, 14> userRegister;
extern int32_t nodeIndexOffset;
extern std::array<int32_t, 5> cwvfFieldShift;
extern int32_t dioRegister;
extern int32_t idRegister;
extern int32_t triggerRegister;

// Indexes of userRegister: register number - 16.
enum UserRegisterIndex : int32_t {
    TRAP_TYPE_REG = 0,
    TRAP_ADDRESS_REG = 1,
    TRAP_DATA_LOW_REG = 2,
    TRAP_DATA_HIGH_REG = 3,
    DIRECT_ADDRESS_REG = 6,
    DIRECT_DATA_LOW_REG = 7,
    DIRECT_ADDRESS64_REG = 8,
    DIRECT_DATA_HIGH_REG = 9,
    WAIT_COUNT_REG = 10,
    TIMESTAMP_RESET_REG = 12,
    TIMESTAMP_COMPARE_REG = 13,
};

// Indexes of cwvfFieldShift: the fields of the "cwvf" immediate.
enum CwvfField : int32_t {
    CWVF_CHANNEL_MASK = 0,
    CWVF_RATE = 1,
    CWVF_PLAY_MASK = 2,
    CWVF_AUX_CHANNEL_MASK = 3,
    CWVF_NO_RATE = 4,
};

// The one known target is "quillan" (exact match); any other name changes nothing and raises nothing.
void setTargetParameters(const std::string& name);
// Stores the message language, applies the target and rebuilds errMsg.
void setTargetAndLanguage(const std::string& target, const std::string& language);

extern std::string messageLanguage;

}  // namespace kelvor
