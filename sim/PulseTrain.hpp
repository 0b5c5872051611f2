#pragma once

#include "client/QOSamples.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

// The pulsed input of the boxcar and PWA units: a periodic pulse train locked to one oscillator. Over the
// oscillator's period (0 to 360 degrees) it is baseline + amplitude from `phase` for duty x 360 degrees
// and baseline elsewhere; white noise of `noise` volts (RMS per sample at 1.8 GSa/s) rides on it. Set on
// the control port under "sim/pulse/" (enable, oscselect, duty, amplitude, baseline, phase, noise).
struct SimPulseTrain {
    bool enabled = false;
    std::size_t oscillator = 0;
    double duty = 0.1;
    double amplitude = 1.0;
    double baseline = 0.0;
    double phase = 0.0;
    double noise = 0.0;

    // The mean of the train over the oscillator phases [start, start + width) in degrees, any start and
    // any width (several periods too); the level at start for a width of 0.
    double mean(double start, double width) const;
};

// The PWA wave of the train: `bins` bins over 360 / harmonic degrees of the oscillator from `shift`
// degrees, each the mean over its bin (x; y is 0), at bin phases in radians of the oscillator; noise is
// added by the caller.
std::vector<QOPwaSample> pulseBins(const SimPulseTrain& train, double shift, double harmonic, std::uint32_t bins,
                                   std::uint32_t samplesPerBin);

// The boxcar's output: the mean over its gate minus, while its baseline window is on, the mean over the
// baseline window of the same width. Starts in degrees, the gate's width in seconds at the oscillator
// frequency f.
double boxcarOutput(const SimPulseTrain& train, double f, double gateStart, double gateSeconds,
                    bool baselineOn, double baselineStart);

}  // namespace kelvor
