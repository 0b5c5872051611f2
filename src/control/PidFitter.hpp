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
// the target bandwidth and the loop's slowest lag shape, delayed by the loop delay. Raises what the model
// raises, and QOInterruptException once interrupt is set.
class PidFitter {
public:
    static constexpr uint64_t kSamples = 250;

    PidFitter(const DeviceParams& device, const PidParams& params, const std::atomic<bool>& interrupt);

    double operator()(const std::vector<double>& gains);
    // P from the forward path's gain at the target bandwidth, I and D from P where selected.
    void initialEstimate();
    std::vector<double> startVector();

    const PidParams& params() const { return params_; }
    const std::vector<std::pair<double, double>>& target() const { return target_; }
    double tStart() const { return tStart_; }
    double tStop() const { return tStop_; }

private:
    DeviceParams device_;
    PidParams params_;
    const std::atomic<bool>* interrupt_;
    double tStart_ = 0.0;
    double tStop_ = 0.0;
    std::vector<std::pair<double, double>> target_;
    double loopDelay_ = 0.0;
};

// Fits the selected gains from the record's start (after an initial estimate where the model changed or a
// selected gain is 0). Returns the record with the fitted gains; clears modelChanged.
PidParams fitGains(const DeviceParams& device, PidParams params, const std::atomic<bool>& interrupt);

}  // namespace kelvor::control
