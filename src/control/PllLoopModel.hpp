#pragma once

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvor::control {

// The phase-locked loop samples at this rate divided by 2^rateExponent (1.8 GHz / 128).
constexpr double kPllBaseRate = 14062500.0;
constexpr uint64_t kMaxPllRateExponent = 7;

// 14062500 / 2^rateExponent Hz.
double rateOf(uint64_t rateExponent);

// H(z) = Σ numerator[k]·z^-k / Σ denominator[k]·z^-k; both lists equally long in every block built here.
struct DiscreteTransferFn {
    std::vector<double> numerator;
    std::vector<double> denominator;
    double samplingTime = 1.0;
};

// The loop at one rate: oscillator, transport delay, demodulator filter and controller in series.
struct PllLoopModel {
    uint64_t rateExponent = 0;
    double sampleRate = kPllBaseRate;
    DiscreteTransferFn delay;
    DiscreteTransferFn demodStage;
    DiscreteTransferFn demodFilter;
    DiscreteTransferFn controller;
    DiscreteTransferFn nco;
    DiscreteTransferFn openLoop;
    DiscreteTransferFn closedLoop;
};

// One factor of a chain of blocks: the block raised to an integer power.
struct LoopChainElement {
    DiscreteTransferFn block;
    uint64_t power = 1;
};
using LoopChain = std::vector<LoopChainElement>;

// Gains are the internal ones (the user's coefficients times -180, the integral per base-rate sample).
// Raises QOException "Illegal order for demodulator." for an order outside 1 to 8.
PllLoopModel buildLoopModel(double kp, double ki, double kd, uint64_t order, double demodBandwidth,
                            uint64_t rateExponent);

// Pads the shorter list at its front, then drops positions where both lists hold an exact 0, from the back,
// then from the front; a NaN stops a scan.
void trimCommonZeros(DiscreteTransferFn& tf);
// Open loop to unity negative feedback closed loop, N / (D + N).
void closeLoop(DiscreteTransferFn& tf);

std::complex<double> integerPower(std::complex<double> z, int64_t m);
std::complex<double> evaluateRatio(const std::vector<double>& numerator, const std::vector<double>& denominator,
                                   std::complex<double> z);
// H at e^{j2πf·samplingTime}; f in Hz.
std::complex<double> transferFnAt(const DiscreteTransferFn& tf, double f);
std::vector<std::complex<double>> transferFnResponse(const DiscreteTransferFn& tf, const std::vector<double>& grid);

// Magnitude (linear) and phase (radians, the sum of each block's principal value, not unwrapped).
std::pair<double, double> chainResponseAt(const LoopChain& chain, double f);
void chainResponse(const LoopChain& chain, const std::vector<double>& grid, std::vector<double>& magnitude,
                   std::vector<double>& phase);

std::vector<double> magnitudeDb(const std::vector<std::complex<double>>& values);
std::vector<double> phaseDegrees(const std::vector<std::complex<double>>& values);
// T = L / (1 + L) of an open-loop chain L on the grid. The expanded closed-loop polynomial loses about 1e-8 to
// cancellation near z = 1 (the integrators at low frequencies); block by block it does not.
std::vector<std::complex<double>> closedLoopResponse(const LoopChain& openLoop, const std::vector<double>& grid);
// (|T|, arg T) of T = L / (1 + L) with L = magnitude·e^{j·phase}.
std::pair<double, double> closedLoopPoint(double magnitude, double phase);

// The chain [(nco, 1), (delay, 1), (demodStage, order)]: the loop without its controller.
LoopChain plantChain(const PllLoopModel& model, uint64_t order);
// The open loop as a chain: the plant chain followed by the controller.
LoopChain openLoopChain(const PllLoopModel& model, uint64_t order);

}  // namespace kelvor::control
