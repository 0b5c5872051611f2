/*
 * Works out how a series resonator answers a set of sine drives and produces a seeded normal noise
 * sequence. Each drive is scaled and shifted by its transfer, which derives from the impedance;
 * the results are either summed as a voltage at one instant or sorted by sameFrequency into
 * demodulated and beats, so a drive lands in exactly one of the two. The resonator functions keep
 * no state, while each noise draw advances SimNoise, so the order of draws decides the values.
 */
#include "sim/SignalModel.hpp"

#include <cmath>
#include <numbers>

namespace kelvor {

namespace {

// Needs k from 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotateLeft(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// Advances x itself, so successive calls on one seed give different words and the noise state
// cannot start as all zeros, where it would stay stuck.
std::uint64_t splitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Oscillators of nearly the same frequency beat slower than any filter settles: treat them as one.
bool sameFrequency(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), 1.0);
}

}  // namespace

SimNoise::SimNoise(std::uint64_t seed) {
    for (auto& word : state_) {
        word = splitMix(seed);
    }
}

double SimNoise::uniform() {
    const std::uint64_t result = state_[0] + state_[3];
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotateLeft(state_[3], 45);
    // The top 53 bits scaled by 2^-52 cover 0 up to just below 2, hence -1 up to just below 1
    // after the shift.
    return static_cast<double>(result >> 11) * 0x1.0p-52 - 1.0;
}

double SimNoise::normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    double u, v, s;
    // Redraws points outside the unit circle and the origin, where the logarithm would diverge.
    do {
        u = uniform();
        v = uniform();
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * factor;
    hasSpare_ = true;
    return u * factor;
}

std::complex<double> SimNoise::complexNormal(double sigmaPerQuadrature) {
    const double re = normal();
    return {re * sigmaPerQuadrature, normal() * sigmaPerQuadrature};
}

std::complex<double> SimResonator::transfer(double frequency) const {
    return 1.0 / (impedance(frequency) / resistance);
}

std::complex<double> SimResonator::impedance(double frequency) const {
    // The floor keeps resonance / f finite at 0 Hz; negative frequencies count by magnitude.
    const double f = std::max(std::abs(frequency), 1e-3);
    return resistance * std::complex<double>(1.0, quality * (f / resonance - resonance / f));
}

double SimResonator::inputVoltage(const std::vector<SimDrive>& drives, double t) const {
    double voltage = 0.0;
    for (const auto& drive : drives) {
        const auto h = transfer(drive.frequency);
        voltage += drive.amplitude * std::abs(h) *
                   std::sin(2.0 * std::numbers::pi * drive.frequency * t + drive.phase + std::arg(h));
    }
    return voltage;
}

std::complex<double> SimResonator::demodulated(const std::vector<SimDrive>& drives, double frequency,
                                               double phase) const {
    std::complex<double> sum;
    for (const auto& drive : drives) {
        if (sameFrequency(drive.frequency, frequency)) {
            sum += drive.amplitude / std::numbers::sqrt2 * transfer(drive.frequency) *
                   std::polar(1.0, drive.phase - phase);
        }
    }
    return sum;
}

std::vector<SimBeat> SimResonator::beats(const std::vector<SimDrive>& drives, double frequency,
                                         double phase) const {
    std::vector<SimBeat> result;
    for (const auto& drive : drives) {
        if (!sameFrequency(drive.frequency, frequency)) {
            // A drive below the reference gets a negative offset and so rotates backwards.
            result.push_back({drive.frequency - frequency, drive.amplitude / std::numbers::sqrt2 *
                                                               transfer(drive.frequency) *
                                                               std::polar(1.0, drive.phase - phase)});
        }
    }
    return result;
}

}  // namespace kelvor
