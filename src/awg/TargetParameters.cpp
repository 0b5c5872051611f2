/*
 * Holds the process-wide numbers of the compile target and fills them together when its name is
 * known; the entry point that also takes a language then rebuilds the message table for it.
 */
#include "awg/TargetParameters.hpp"

#include "awg/ErrorMessages.hpp"

namespace kelvor {

std::string targetName = "default";
std::string targetShortName = "....";
int32_t bitstreamVersion = 0;
float sampleFullScale = 0.0f;
int32_t clockPeriodPs = 0;
int32_t waitOverhead = 0;
std::array<int32_t, 14> userRegister{};
int32_t nodeIndexOffset = 0;
std::array<int32_t, 5> cwvfFieldShift{};
int32_t dioRegister = 0;
int32_t idRegister = 0;
int32_t triggerRegister = 0;
std::string messageLanguage;

void setTargetParameters(const std::string& name) {
    if (name != "quillan") {
        return;
    }
    targetName = "quillan";
    targetShortName = "quil";
    bitstreamVersion = 38322;
    sampleFullScale = 8191.0f;
    clockPeriodPs = 4444;
    waitOverhead = 6;
    constexpr int32_t firstUserRegister = 16;
    for (std::size_t i = 0; i < userRegister.size(); ++i) {
        userRegister[i] = firstUserRegister + static_cast<int32_t>(i);
    }
    nodeIndexOffset = 5120;
    // Ascending start bits. The timing analysis ends the channel mask and rate fields where the
    // next field starts, so rate takes bits 2 to 5.
    cwvfFieldShift = {0, 2, 6, 20, 22};
    dioRegister = 32;
    idRegister = 33;
    triggerRegister = 34;
}

void setTargetAndLanguage(const std::string& target, const std::string& language) {
    messageLanguage = language;
    setTargetParameters(target);
    errMsg = buildMessageTable(messageLanguage);
}

}  // namespace kelvor
