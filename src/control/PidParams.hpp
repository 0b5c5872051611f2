#pragma once

#include <cstdint>
#include <string>

namespace kelvor::control {

// The PID advisor's working record: the module's parameters and the instrument's settings of the analysed
// controller, as every computation reads them. Copied by value into models, fits and tuners.
struct PidParams {
    int64_t tfInput = 1;
    int64_t tfOutput = 1;
    int64_t tfClosedLoop = 1;
    std::string pidType = "pid";
    double p = 0.0;
    double i = 0.0;
    double d = 0.0;
    double dLimitTimeConstant = 0.0;
    double rate = 14060000.0;
    int64_t inputSignal = 0;
    int64_t inputChannel = 0;
    int64_t outputSignal = 0;
    // Bits of the gains varied: 1 P, 2 I, 4 D, 8 the derivative limit's time constant.
    int64_t mode = 3;
    double targetBw = 10000.0;
    int64_t autoBw = 1;
    bool modelChanged = true;
    bool autoTimeConstant = false;
    int64_t dutSource = 0;
    double dutDelay = 0.0;
    double dutGain = 1.0;
    double dutBw = 1000.0;
    double dutFCenter = 100000.0;
    double dutDamping = 0.707;
    double dutQ = 10.0;
    int64_t harmonic = 0;
    double demodTimeConstant = 0.0;
    int64_t demodOrder = 0;
    double inputScaling = 1.0;
    double timeStart = 0.0;
    double timeStop = 60.0;
    double freqStart = 0.01;
    double freqStop = 10000.0;
    double advancedMode = 0.0;
};

enum PidModeBit : int64_t { kModeP = 1, kModeI = 2, kModeD = 4, kModeDLimit = 8 };
inline constexpr PidModeBit kModeBits[] = {kModeP, kModeI, kModeD, kModeDLimit};

// The plant kinds of dut/source.
enum PidDutSource : int64_t {
    kDutGain = 0,
    kDutLowPass = 1,
    kDutSecondOrder = 2,
    kDutResonatorPhase = 3,
    kDutIntegrator = 4,
    kDutIntegratorLowPass = 5,
    kDutResonator = 6,
};

}  // namespace kelvor::control
