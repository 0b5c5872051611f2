#pragma once

#include <atomic>
#include <complex>
#include <utility>
#include <vector>

#include "control/PidDeviceParams.hpp"
#include "control/PidParams.hpp"

namespace kelvor::control {

// What the PID advisor shows of a loop: responses of the shown function (the closed loop, or the forward
// path with its delay as a Padé factor), the closed loop's bandwidth and the forward path's margin.
struct PidResponse {
    std::vector<double> freqGrid;
    std::vector<double> timeGrid;
    double achievedBw = 0.0;
    // The closed loop falls short of a finite target or exceeds it by half, or is unstable.
    bool targetFail = false;
    double phaseMargin = 0.0;
    // rad/s.
    double phaseMarginFreq = 0.0;
    // The closed loop is stable and the forward path has the phase margin its plant needs.
    bool stable = false;
    std::vector<std::complex<double>> frequencyResponse;
    std::vector<std::pair<double, double>> stepResponse;
};

inline constexpr unsigned kPidFrequencyPoints = 500;
// The step response's points: at least this many, and at least four per time scale of the closed loop's
// bandwidth, up to the most.
inline constexpr unsigned kPidTimePoints = 250;
inline constexpr unsigned kMaxPidTimePoints = 10000;

// Raises what the model raises, and QOInterruptException once interrupt is set; `response` then holds the
// fields computed before.
void calculatePidResponse(const DeviceParams& device, const PidParams& params, const std::atomic<bool>& interrupt,
                          PidResponse& response);

// The frequency (Hz) and time grids: automatic from the achieved bandwidth, or the user's ranges in
// advanced mode.
void updateDisplayGrids(const DeviceParams& device, const PidParams& params, double loopDelay, double tcSum,
                        PidResponse& response);

// The PID rate for a closed loop: the fastest rate divided by the power of two that leaves about 10000
// samples per period of its bandwidth (the fastest rate itself for a PLL of a KX2).
double pidRateFor(const DeviceParams& device, double closedLoopBandwidthHz);

}  // namespace kelvor::control
