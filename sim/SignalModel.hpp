#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace kelvor {

// A fast normal random source for measurement noise (xoshiro256+ and the polar method).
class SimNoise {
public:
    explicit SimNoise(std::uint64_t seed);
    double normal();
    std::complex<double> complexNormal(double sigmaPerQuadrature);

private:
    double uniform();  // in (-1, 1)
    std::uint64_t state_[4];
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

// One sine the instrument sends to the device under test.
struct SimDrive {
    double frequency = 0.0;  // Hz
    double amplitude = 0.0;  // V peak
    double phase = 0.0;      // rad at time 0
};

// A drive at `offset` Hz from a demodulator's frequency as the demodulator hears it before its filter: a
// phasor of this amplitude (RMS, complex, at time 0) rotating at the offset.
struct SimBeat {
    double offset = 0.0;
    std::complex<double> amplitude;
};

// The device under test behind the signal output: a series RLC resonator; the signal input measures the
// voltage across its resistor, plus white noise. The defaults put the resonance at the instrument's
// default oscillator frequency.
struct SimResonator {
    static constexpr double defaultResonance = 100e3;  // Hz
    static constexpr double defaultQuality = 20.0;
    static constexpr double defaultResistance = 1000.0;  // ohm
    static constexpr double defaultNoiseDensity = 1e-6;  // V/sqrt(Hz) at the signal input

    double resonance = defaultResonance;
    double quality = defaultQuality;
    double resistance = defaultResistance;
    double noiseDensity = defaultNoiseDensity;

    // Transfer from the signal output to the signal input at a frequency: 1 / (1 + jQ(f/f0 - f0/f)).
    std::complex<double> transfer(double frequency) const;
    // Impedance of the resonator: R (1 + jQ(f/f0 - f0/f)).
    std::complex<double> impedance(double frequency) const;
    // The noise-free input voltage at time t (seconds) for the given drives.
    double inputVoltage(const std::vector<SimDrive>& drives, double t) const;
    // The steady-state output of a demodulator at a reference frequency and phase (RMS, complex).
    std::complex<double> demodulated(const std::vector<SimDrive>& drives, double frequency,
                                     double phase) const;
    // The drives at other frequencies than the reference, as beats of the demodulator's output.
    std::vector<SimBeat> beats(const std::vector<SimDrive>& drives, double frequency, double phase) const;
};

}  // namespace kelvor
