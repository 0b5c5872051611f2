#pragma once

#include "client/QOSamples.hpp"
#include "sim/SignalModel.hpp"
#include "sim/SimFrequencyTrace.hpp"
#include "sim/TriggerInputs.hpp"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace kelvor {

class TriggerSources;

// What a demodulator sees and how it is set, taken from its nodes once per streaming turn.
struct SimDemodSettings {
    double rate = 1000.0;         // samples per second
    double timeConstant = 0.01;   // seconds, per filter stage
    int order = 3;                // filter stages, 1 to 8
    double frequency = 0.0;       // reference frequency, Hz
    // A loop's oscillator frequencies over the turn (times the harmonic): the reference of each sample.
    const SimFrequencyTrace* frequencyTrace = nullptr;
    double harmonic = 1.0;
    std::complex<double> target;  // steady-state output for the current signal (RMS)
    std::vector<SimBeat> beats;   // drives at other frequencies, before the filter
    double noiseDensity = 0.0;    // V/sqrt(Hz) at the input
    std::uint32_t bits = 0;       // digital I/O lines
    double auxin0 = 0.0;
    double auxin1 = 0.0;
    const TriggerInputs* triggerInputs = nullptr;  // none: trigger word 0
    const TriggerSources* triggerSources = nullptr;  // none: a steady drive and DIO word
};

// One demodulator: mixes the input down and filters it with a cascade of first-order low-pass
// stages, so that its output settles with the time constant and order the user chose.
class DemodulatorStream {
public:
    static constexpr int maxOrder = 8;

    // The filter's response at `offset` Hz from the reference: (1 + i 2 pi offset tc)^-order.
    static std::complex<double> filterResponse(double offset, double timeConstant, int order);

    // Appends the samples due up to `now` (device clock ticks) on the demodulator's time grid. A stream
    // that fell more than a second behind skips ahead instead of catching up.
    void generate(std::uint64_t now, double clockBase, const SimDemodSettings& settings, SimNoise& noise,
                  std::vector<QODemodSample>& out);
    // The settled output for a get, stamped with the newest sample on the grid: the newest streamed one
    // while the stream runs; a stream primed after it goes on from there.
    QODemodSample steadySample(std::uint64_t now, double clockBase, const SimDemodSettings& settings);
    // Forgets the filter state and the time grid (the stream was switched off).
    void reset() { primed_ = false; }
    // Device clock ticks between two samples of the stream generated last.
    std::uint64_t spacing() const { return spacing_; }

private:
    // Device clock ticks between two samples at the settings' rate.
    static std::uint64_t gridSpacing(double clockBase, const SimDemodSettings& settings);
    // The beats as they leave the filter, at time t (s).
    static std::complex<double> filteredBeats(const std::vector<SimBeat>& beats, double t);
    QODemodSample makeSample(std::uint64_t timestamp, double clockBase, const SimDemodSettings& settings,
                             std::complex<double> value) const;

    std::array<std::complex<double>, maxOrder> stages_{};
    bool primed_ = false;
    std::uint64_t spacing_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t answered_ = 0;  // the time stamp a get returned before the stream was primed; 0: none
};

}  // namespace kelvor
