#pragma once

#include <cstdint>

#include "control/PidDeviceParams.hpp"
#include "control/PidParams.hpp"
#include "control/TransferFn.hpp"

namespace kelvor::control {

// The slowest lag of the loop: its time constant, filter order and the plant's pure integrators.
struct DominantLag {
    double tc = 0.0;
    int64_t order = 1;
    int64_t integrators = 0;
};

// A PID loop as a ring of five continuous blocks: input (0), demodulator (1), PID (2), output (3) and the
// device under test (4). Built from copies of both records; raises QOException for a selection the
// family's tables do not list.
class PidModel {
public:
    PidModel(const DeviceParams& device, const PidParams& params);

    const TransferFn& getSystemByIdx(uint64_t index) const;
    // The blocks after system tfInput up to and including tfOutput, round the ring.
    TransferFn forwardPath() const;
    // The rest of the ring.
    TransferFn feedbackPath() const;

    double tcSum() const { return tcSum_; }
    const DominantLag& dominant() const { return dominant_; }

private:
    TransferFn product(uint64_t first, uint64_t last) const;
    void buildInput(const DeviceParams& device, const PidParams& params, int64_t inputType);
    void buildDemodulator(const DeviceParams& device, const PidParams& params, int64_t inputType);
    void buildPid(const DeviceParams& device, const PidParams& params);
    void buildOutput(const DeviceParams& device, const PidParams& params);
    void buildDut(const DeviceParams& device, PidParams params);
    void takeLag(double tc, int64_t order);

    uint64_t tfInput_;
    uint64_t tfOutput_;
    double tcSum_ = 0.0;
    DominantLag dominant_;
    TransferFn blocks_[5];
};

// The shortest time constant of the derivative limit the family's PID has.
double shortestDLimit(const DeviceParams& device);

// The closed loop F/(1 + F·B); the delays become Padé factors first when the loop delay is long against
// the lags (a hundredfold of it at least tcSum) and the target's period.
TransferFn closeLoop(const TransferFn& forward, const TransferFn& feedbackPath, double tcSum, double targetBw);

// The end of a step-response window for a loop of this lag and delay: twenty lags past the delay, and at
// least 30 µs.
double stepWindowEnd(double lag, double loopDelay);

}  // namespace kelvor::control
