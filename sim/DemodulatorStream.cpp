#include "sim/DemodulatorStream.hpp"

#include "base/Logging.hpp"
#include "sim/TriggerSources.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvor {

void DemodulatorStream::generate(std::uint64_t now, double clockBase, const SimDemodSettings& settings,
                                 SimNoise& noise, std::vector<QODemodSample>& out) {
    const auto spacing = static_cast<std::uint64_t>(std::max(1.0, std::round(clockBase / settings.rate)));
    const int order = std::clamp(settings.order, 1, maxOrder);
    const auto oneSecond = static_cast<std::uint64_t>(clockBase);
    if (!primed_ || spacing != spacing_ || next_ + oneSecond < now) {
        if (primed_ && spacing == spacing_) {
            QO_LOG(logging::warning) << "Demodulator stream "
                                     << static_cast<double>(now - next_) / clockBase
                                     << " s behind: its samples up to now are skipped.";
        }
        if (!primed_) {
            stages_.fill(settings.target);
        }
        primed_ = true;
        spacing_ = spacing;
        next_ = (now / spacing + 1) * spacing;
    }
    const double dt = static_cast<double>(spacing) / clockBase;
    const double alpha = settings.timeConstant > 0 ? 1.0 - std::exp(-dt / settings.timeConstant) : 1.0;
    // White input noise mixed down: each quadrature carries half of its power over the sample band.
    const double sigma = settings.noiseDensity * std::sqrt(0.25 / dt);
    // A beat passes the filter as its steady state: the filter settles far faster than a spectrum is taken.
    std::vector<SimBeat> beats;
    for (const SimBeat& beat : settings.beats) {
        const std::complex<double> passed =
            beat.amplitude * filterResponse(beat.offset, settings.timeConstant, order);
        if (std::abs(passed) > 1e-15) {
            beats.push_back({beat.offset, passed});
        }
    }
    for (; next_ <= now; next_ += spacing) {
        const double drive =
            settings.triggerSources != nullptr ? settings.triggerSources->amplitudeFactor(next_) : 1.0;
        std::complex<double> input = settings.target * drive + noise.complexNormal(sigma);
        for (int stage = 0; stage < order; ++stage) {
            stages_[stage] += alpha * (input - stages_[stage]);
            input = stages_[stage];
        }
        out.push_back(
            makeSample(next_, clockBase, settings, input + filteredBeats(beats, static_cast<double>(next_) / clockBase)));
    }
}

QODemodSample DemodulatorStream::steadySample(std::uint64_t now, double clockBase,
                                              const SimDemodSettings& settings) const {
    const int order = std::clamp(settings.order, 1, maxOrder);
    std::complex<double> beats;
    for (const SimBeat& beat : settings.beats) {
        beats += beat.amplitude * filterResponse(beat.offset, settings.timeConstant, order) *
                 std::polar(1.0, 2.0 * std::numbers::pi * beat.offset * static_cast<double>(now) / clockBase);
    }
    return makeSample(now, clockBase, settings, settings.target + beats);
}

std::complex<double> DemodulatorStream::filterResponse(double offset, double timeConstant, int order) {
    const std::complex<double> stage(1.0, 2.0 * std::numbers::pi * offset * std::max(timeConstant, 0.0));
    return std::pow(stage, -order);
}

std::complex<double> DemodulatorStream::filteredBeats(const std::vector<SimBeat>& beats, double t) {
    std::complex<double> sum;
    for (const SimBeat& beat : beats) {
        sum += beat.amplitude * std::polar(1.0, 2.0 * std::numbers::pi * beat.offset * t);
    }
    return sum;
}

QODemodSample DemodulatorStream::makeSample(std::uint64_t timestamp, double clockBase,
                                            const SimDemodSettings& settings,
                                            std::complex<double> value) const {
    const double t = static_cast<double>(timestamp) / clockBase;
    QODemodSample sample{};
    sample.timeStamp = timestamp;
    sample.x = value.real();
    sample.y = value.imag();
    sample.frequency = settings.frequencyTrace != nullptr ? settings.frequencyTrace->at(timestamp) * settings.harmonic
                                                          : settings.frequency;
    // The reference's phase in [-pi, pi]: from the fraction of a cycle, which costs a fraction of remainder().
    const double cycles = sample.frequency * t;
    sample.phase = 2.0 * std::numbers::pi * (cycles - std::nearbyint(cycles));
    sample.bits = settings.triggerSources != nullptr ? settings.triggerSources->dioWord(timestamp, settings.bits)
                                                      : settings.bits;
    sample.trigger = settings.triggerInputs != nullptr ? settings.triggerInputs->word(timestamp) : 0;
    sample.auxIn0 = settings.auxin0;
    sample.auxIn1 = settings.auxin1;
    return sample;
}

}  // namespace kelvor
