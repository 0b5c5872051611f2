#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "control/PidDeviceParams.hpp"
#include "control/PidParams.hpp"

namespace kelvor::control {

// The gains that pid/mode selects, in the order P, I, D, derivative-limit time constant.
std::vector<double> selectedGains(const PidParams& params);
// Writes a vector of selectedGains' shape back into the record.
void setSelectedGains(PidParams& params, const std::vector<double>& gains);

// The advisor's cost: the mean deviation of the closed loop's step response from a target response that
// the target bandwidth and the loop's slowest lag shape, delayed by the loop delay. Gains whose closed loop
// (delays included) is unstable cost +infinity, and a phase margin short of the advisor's stability rule
// costs extra: a simulation damps an oscillation faster than its steps, and the fit would otherwise run off
// to gains that look smooth there (a P-only loop to the edge of stability). The window is sampled at least kSamples times
// and finely enough to resolve the target's rise: over a window of twenty slow lags, 250 samples may leave
// the rise of a faster target a sample or two, and the fit then misses it by a factor of two. Raises what
// the model raises, and QOInterruptException once interrupt is set.
class PidFitter {
public:
    static constexpr uint64_t kSamples = 250;
    // Samples per time constant of the target filter, and the most samples of a window.
    static constexpr double kSamplesPerTargetLag = 10.0;
    static constexpr uint64_t kMaxSamples = 20000;

    PidFitter(const DeviceParams& device, const PidParams& params, const std::atomic<bool>& interrupt);

    double operator()(const std::vector<double>& gains);
    // P from the forward path's gain at the target bandwidth, I and D from P where selected.
    void initialEstimate();
    std::vector<double> startVector();

    const PidParams& params() const { return params_; }
    const std::vector<std::pair<double, double>>& target() const { return target_; }
    double tStart() const { return tStart_; }
    double tStop() const { return tStop_; }
    uint64_t samples() const { return samples_; }

private:
    DeviceParams device_;
    PidParams params_;
    const std::atomic<bool>* interrupt_;
    double tStart_ = 0.0;
    double tStop_ = 0.0;
    uint64_t samples_ = kSamples;
    std::vector<std::pair<double, double>> target_;
    double loopDelay_ = 0.0;
};

// Fits the selected gains from the record's start (after an initial estimate where the model changed or a
// selected gain is 0). Returns the record with the fitted gains; clears modelChanged.
PidParams fitGains(const DeviceParams& device, PidParams params, const std::atomic<bool>& interrupt);

}  // namespace kelvor::control
