#include "sim/DemodulatorStream.hpp"

#include "base/Logging.hpp"
#include "sim/TriggerSources.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvor {

void DemodulatorStream::generate(std::uint64_t now, double clockBase, const SimDemodSettings& settings,
                                 SimNoise& noise, std::vector<QODemodSample>& out) {
    const auto spacing = gridSpacing(clockBase, settings);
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
        // A stream subscribed after a get goes on from the sample the get returned.
        if (answered_ != 0 && answered_ % spacing == 0 && answered_ < next_ && answered_ + oneSecond >= now) {
            next_ = answered_ + spacing;
        }
    }
    answered_ = 0;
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
                                              const SimDemodSettings& settings) {
    // The instrument samples all the time: a get returns the newest sample on its grid, and while the
    // stream runs that is the newest one streamed. A later time stamp would run ahead of the samples
    // still to come, and the client would take the clock for one that went back.
    const auto spacing = gridSpacing(clockBase, settings);
    const std::uint64_t stamp = primed_ ? std::min(now, next_ - spacing_) : now / spacing * spacing;
    if (!primed_) {
        answered_ = stamp;
    }
    const int order = std::clamp(settings.order, 1, maxOrder);
    std::complex<double> beats;
    for (const SimBeat& beat : settings.beats) {
        beats += beat.amplitude * filterResponse(beat.offset, settings.timeConstant, order) *
                 std::polar(1.0, 2.0 * std::numbers::pi * beat.offset * static_cast<double>(stamp) / clockBase);
    }
    return makeSample(stamp, clockBase, settings, settings.target + beats);
}

std::uint64_t DemodulatorStream::gridSpacing(double clockBase, const SimDemodSettings& settings) {
    return static_cast<std::uint64_t>(std::max(1.0, std::round(clockBase / settings.rate)));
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
