// The scope figure's ranges: the x axis from the time base, the record length and the pre-trigger delay;
// the record length in samples and in seconds; the amplitude full scale of the shown channels; settings.
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "figure/HTMLFigureScope.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/ScopeFigureLimits.hpp"
#include "figure/SweeperApplications.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalAxis.hpp"
#include "plot/SVGCursor.hpp"
#include "wave/SVGPlotScope.hpp"
#include "wave/SVGWaveScope.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {
namespace {

// Shortest clock period the length conversions divide by.
constexpr double kMinTimeBase = 1e-15;

}  // namespace
}  // namespace kelvor

namespace kelvor::impl {
namespace {
// Settings before this version keep the spectral density switch as "normalize".
constexpr int32_t kSpectralDensityKeyVersion = 5;

}  // namespace

}  // namespace kelvor::impl

namespace kelvor {

// Each step of the exponent doubles the interval: a 2 ns clock period with exponent 3 gives 16 ns.
// The result 0 stands for an exponent outside 0 to kMaxTimeExponent, and callers test for it
// before they divide. Raising the period to kMinTimeBase keeps a valid exponent from yielding that
// 0 when the time base itself is zero.
double scopeSampleInterval(double timeBase, int64_t exponent) {
    if (exponent < 0 || exponent > scopeFigureLimits::kMaxTimeExponent) {
        return 0.0;
    }
    return std::ldexp(std::max(timeBase, kMinTimeBase), static_cast<int>(exponent));
}

// Shots get a range symmetric about zero, spectra one that ends at full scale and starts a fixed
// number of decades below it, so its lower end stays above zero for a logarithmic axis.
ScopeAmplitudeRange scopeAmplitudeRange(double fullScale, bool spectrum, bool power, bool density,
                                        double resolution) {
    if (!spectrum) {
        return {-fullScale, fullScale};
    }
    double high = power ? fullScale * fullScale : fullScale;
    // An amplitude density divides by the square root of the bandwidth, a power density by the
    // bandwidth itself. Full scale 2 at a resolution of 4 gives 2 / 2 = 1 as amplitude and 4 / 4 =
    // 1 as power. A resolution that is zero or not finite leaves the value undivided.
    if (density && std::isfinite(resolution) && resolution > 0.0) {
        high /= power ? resolution : std::sqrt(resolution);
    }
    // Squaring doubles the decades, so the lower end of the power range is the square of the
    // amplitude range's lower end.
    const double decades = power ? 2.0 * scopeFigureLimits::kSpectrumDecades : scopeFigureLimits::kSpectrumDecades;
    return {high * std::pow(10.0, -decades), high};
}

}  // namespace kelvor

namespace kelvor::impl {

double HTMLFigureScope::sampleInterval() const {
    return scopeSampleInterval(instrument_.device.getTimeBase(), time->get());
}

double HTMLFigureScope::sampleRate() const {
    const double interval = sampleInterval();
    return interval > 0.0 ? 1.0 / interval : 0.0;
}

// A new time base keeps the number of samples and changes the duration. Scopes without a length
// parameter use the fixed kKX2Length instead.
void HTMLFigureScope::onChangeTime(const std::string& changed) {
    if (length) {
        onChangeLength(changed);
    } else {
        lengthTime->setIfChanged(static_cast<double>(scopeFigureLimits::kKX2Length) * sampleInterval());
        updateXRange(changed);
    }
}

// The duration is derived from the sample count here; 1000 samples at 16 ns make 16 us.
// onChangeLengthTime does the reverse, and its rounding brings the same count back.
void HTMLFigureScope::onChangeLength(const std::string& changed) {
    lengthTime->setIfChanged(static_cast<double>(length->get()) * sampleInterval());
    updateXRange(changed);
}

// The duration is an input only in length mode 1; otherwise it just follows the sample count, and
// writing it back to the length is skipped.
void HTMLFigureScope::onChangeLengthTime(const std::string& /*path*/) {
    if (!lengthMode || lengthMode->get() != 1) {
        return;
    }
    const double seconds = lengthTime->get();
    const double samples = seconds * sampleRate();
    // A NaN would pass through the clamp below and has no valid conversion to an integer, so it is
    // refused here and the length stays as it was.
    if (!std::isfinite(samples)) {
        QO_LOG(logging::warning) << "Refused scope length " << seconds << " s.";
        return;
    }
    // 100 us at 7.5 MHz is 749.99999... samples, which the user means as 750.
    const double clamped = std::clamp(std::round(samples), static_cast<double>(scopeFigureLimits::kMinLength),
                                      static_cast<double>(scopeFigureLimits::kMaxLength));
    // The limits were applied while the value was still a double, so a huge duration cannot
    // overflow in this cast.
    length->setIfChanged(static_cast<int64_t>(clamped));
}

// Derives the axis from the interval and the sample count, in seconds for shots and in hertz for
// spectra. An illegal time base leaves the axis, the resolution and the cursors untouched.
void HTMLFigureScope::updateXRange(const std::string& /*path*/) {
    const double interval = sampleInterval();
    if (interval <= 0.0) {
        QO_LOG(logging::warning) << "Illegal scope time base " << time->get() << ".";
        return;
    }
    const double samples = static_cast<double>(length ? length->get() : scopeFigureLimits::kKX2Length);
    updateResolution();
    Limit& x = plot->getXLimit();
    bool changed = false;
    if (!frequencyMode) {
        // The instrument puts a trigger beyond the record's last sample at that sample.
        const double pre = std::clamp(static_cast<double>(trigPreDelay ? trigPreDelay->get() : 0), 0.0,
                                      std::max(samples - 1.0, 0.0));
        // Time zero is the trigger. With 1000 samples of 1 us and a pre-trigger delay of 250
        // samples the axis runs from -250 us to 750 us.
        changed = x.setMinMaxIfChanged(-pre * interval, (samples - pre) * interval);
    } else {
        const double nyquist = 0.5 / interval;
        // A logarithmic axis cannot begin at 0, so it begins half a bin up. 1000 samples of 1 us
        // have a Nyquist frequency of 500 kHz and a bin width of 1 kHz, and the axis starts at 500
        // Hz.
        const double low = x.mapping != mappingLinear && samples != 0.0 ? nyquist / samples : 0.0;
        changed = x.setMinMaxIfChanged(low, nyquist);
        if (changed) {
            onChangeWindow(std::string());
        }
    }
    if (changed) {
        setWaveAveraging(true);
        // Before the first spread the stored positions are NaN, which equals nothing, so that case
        // needs its own test. After it, cursors that were moved keep their place.
        if (std::isnan(xCursorsSpreadAt[0]) || xCursorsWhereSpread()) {
            spreadXCursors();
        }
    }
}

// Both cursors must still be at the stored positions, so moving one of them stops both from
// following the axis. Exact comparison is intended, because the stored values are the ones handed
// to moveTo.
bool HTMLFigureScope::xCursorsWhereSpread() const {
    return plot->getVCursor(0).getPosition() == xCursorsSpreadAt[0] &&
           plot->getVCursor(1).getPosition() == xCursorsSpreadAt[1];
}

// The fractions are taken in the axis's own scale, so that the cursors look evenly spaced: 0 to 3
// ms gives 1 and 2 ms, while a logarithmic 1 Hz to 1 MHz gives 100 Hz and 10 kHz. If a limit is
// not positive the linear rule applies, as its logarithm would not exist.
void HTMLFigureScope::spreadXCursors() {
    const Limit& x = plot->getXLimit();
    const bool logarithmic = x.mapping != mappingLinear && x.pMin > 0.0 && x.pMax > 0.0;
    const auto mapped = [logarithmic](double v) { return logarithmic ? std::log10(v) : v; };
    for (int pair = 0; pair < 2; ++pair) {
        const double fraction = SVGCursorBase::kStartFractions[static_cast<std::size_t>(pair)];
        const double at = mapped(x.pMin) + fraction * (mapped(x.pMax) - mapped(x.pMin));
        xCursorsSpreadAt[static_cast<std::size_t>(pair)] = logarithmic ? std::pow(10.0, at) : at;
        plot->getVCursor(pair).moveTo(xCursorsSpreadAt[static_cast<std::size_t>(pair)]);
    }
}

// Without a valid length and interval the last resolution stays in force.
void HTMLFigureScope::updateResolution() {
    const double samples = static_cast<double>(length ? length->get() : scopeFigureLimits::kKX2Length);
    const double interval = sampleInterval();
    if (samples <= 0.0 || interval <= 0.0) {
        return;
    }
    // The spectrum transforms the whole record, so this is its bin width for every length.
    if (resolution->setIfChanged(1.0 / (interval * samples))) {
        changeWaveSettings([this](PlotDisplaySettings& s) { s.densityBandwidth = resolution->get(); });
        // Only a density display divides by the resolution; the other value axes do not depend on
        // it.
        if (frequencyMode && spectralDensity->get()) {
            updateAmplitudeAxis();
        }
    }
}

void HTMLFigureScope::onChangeWindow(const std::string& /*path*/) {
    updateResolution();
    // The bandwidth is handed over again with the window because updateResolution passes it on
    // only when it has changed.
    changeWaveSettings([this](PlotDisplaySettings& s) {
        s.fftWindow = static_cast<int32_t>(window->get());
        s.densityBandwidth = resolution->get();
    });
}

// There are two ways to report that no scale applies: an illegal KX2 source raises an exception,
// the other scopes return NaN. updateRange handles both.
double HTMLFigureScope::fullScaleOfChannels() {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (isKX2()) {
        return kx2SourceRange(channel->get());
    }
    const std::string wave = "/" + deviceSerial() + "/scopes/0/wave.";
    // The plot knows its signals by the suffix of the current display, so the lookup needs the
    // same suffix to find the channel in a spectrum.
    const bool shown0 = plot->isSignalInSelectedGroup(wave + "0" + signalSuffix());
    const bool shown1 = plot->isSignalInSelectedGroup(wave + "1" + signalSuffix());
    // The value is a bit mask: 1 is the first channel, 2 the second and 3 both.
    switch (channel->get()) {
        case 1:
            return shown0 ? fullScale0->get() : none;
        case 2:
            return shown1 ? fullScale1->get() : none;
        case 3:
            if (oneChannelPerShot()) {
                return fullScaleOfInput(inputSelect0->get());
            }
            // With both channels shown, or neither, the larger scale is taken so that neither is
            // cut off: 1 V and 10 V give 10 V. Otherwise the one shown decides.
            if (shown0 == shown1) {
                return std::max(fullScale0->get(), fullScale1->get());
            }
            return shown0 ? fullScale0->get() : fullScale1->get();
        default:
            QO_LOG(logging::warning) << "Illegal scope channel selection for JXR.";
            return none;
    }
}

double HTMLFigureScope::kx2SourceRange(int64_t source) const {
    if (source == 0 || source == 1) {
        return (source == 0 ? sigInRange0 : sigInRange1)->get();
    }
    // Sources 2 and 3 become outputs 0 and 1. The check against the vector's size also rejects an
    // output for which no range parameter is held.
    const int64_t output = source - 2;
    if (output < 0 || output >= 2 || static_cast<std::size_t>(output) >= sigOutRanges.size()) {
        throw QOAPIException("Illegal scope channel selection.");
    }
    return sigOutRanges[static_cast<std::size_t>(output)]->get();
}

double HTMLFigureScope::fullScaleOfInput(int64_t input) const {
    // The signal inputs, then the trigger inputs (1 V) and the auxiliary inputs and outputs (10 V).
    constexpr int64_t kLastTriggerInput = 3;
    constexpr int64_t kLastAuxiliary = 9;
    if (input < 0 || input > kLastAuxiliary) {
        QO_LOG(logging::warning) << "Illegal scope input selection for JXR.";
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (input <= 1) {
        return (input == 0 ? sigInRange0 : sigInRange1)->get();
    }
    return input <= kLastTriggerInput ? 1.0 : 10.0;
}

// Applies the full scale of the shown channels to waves and axis. When none applies, the previous
// scale stays.
void HTMLFigureScope::updateRange() {
    double scale = std::numeric_limits<double>::quiet_NaN();
    try {
        scale = fullScaleOfChannels();
    } catch (const QOAPIException& error) {
        // Every shot would repeat it: told once, tried again when the channel changes.
        if (!illegalChannelLogged) {
            QO_LOG(logging::warning) << getExceptionMessage(error);
            illegalChannelLogged = true;
        }
    }
    // Cleared even when no scale was found, so that a failed attempt does not stay pending.
    rangeDirty = false;
    if (std::isnan(scale)) {
        return;
    }
    QO_LOG(logging::debug) << "Changed scope limits " << scale;
    // This must come before updateAmplitudeAxis, which reads the full scale back from the plot's
    // settings.
    changeWaveSettings([scale](PlotDisplaySettings& s) { s.fullScale = scale; });
    updateAmplitudeAxis();
    setWaveAveraging(true);
}

void HTMLFigureScope::updateAmplitudeAxis() {
    const double scale = plot->getDisplaySettings().fullScale;
    // A full scale of zero would collapse the axis to a single point, so the old limits are kept.
    if (!std::isfinite(scale) || scale <= 0.0) {
        return;
    }
    const ScopeAmplitudeRange range =
        scopeAmplitudeRange(scale, frequencyMode, power->get(), spectralDensity->get(), resolution->get());
    if (plot->getYLimit().setMinMaxIfChanged(range.low, range.high)) {
        plot->markYAxisChanged();
    }
}

void HTMLFigureScope::updateAmplitudeUnit() {
    const std::vector<PlotSignal>& signals = plot->getSignals();
    if (signals.empty() || !page().rules.signalProps) {
        return;
    }
    // The first signal stands in when the selected group matches none of the plot's signals.
    PathSignalPair shown = signals.front().pair;
    for (const PlotSignal& signal : signals) {
        if (signal.pair.toString() == groupSelect->get()) {
            shown = signal.pair;
        }
    }
    Limit& y = plot->getYLimit();
    // Copies, because takeSignalAxis overwrites the axis. They serve to restore the unit and to
    // detect a change at the end.
    const std::string label = y.label;
    const std::string unit = y.unit;
    UnitCalculator* units = instrument_.device.getUnitCalculator().get();
    takeSignalAxis(y, *page().rules.signalProps, units, shown, SignalAxisRange::keep);
    // Before the session's units are known the rule's template stays unexpanded: keep the axis's unit.
    if (y.unit.find("${") != std::string::npos) {
        y.unit = unit;
    }
    plot->shareValueUnit();
    // Each wave names its own channel, in an export too.
    for (const auto& wave : plot->getWaves()) {
        if (auto* scope = dynamic_cast<SVGWaveScope*>(wave.get())) {
            // Each wave works on a copy, so that its own label and unit do not leak into the
            // shared axis.
            Limit own = y;
            takeSignalAxis(own, *page().rules.signalProps, units, wave->getSignal(), SignalAxisRange::keep);
            if (own.unit.find("${") != std::string::npos) {
                own.unit = y.unit;
            }
            scope->takeValueUnit(own);
        }
    }
    if (y.label != label || y.unit != unit) {
        plot->markYAxisChanged();
    }
}

void HTMLFigureScope::save(boost::property_tree::ptree& tree) {
    HTMLFigureBase::save(tree);
    tree.put("mode", scopeMode->get());
    if (lengthMode) {
        tree.put("lengthmode", lengthMode->get());
    }
    tree.put("persistence", persistence->get());
    tree.put("window", window->get());
    tree.put("power", power->get());
    tree.put("spectralDensity", spectralDensity->get());
    tree.put("filter", avgFilter->get());
    // The filter weight parameter holds the user's own weight only while the filter is 1; in the
    // other cases savedFilterWeight has it. Saving that one keeps the user's choice while another
    // filter is active.
    const int64_t weight = avgFilter->get() == 1 ? filterWeight->get() : savedFilterWeight;
    tree.put("userdefinedfilterweight", weight);
    tree.put("filterweight", weight);
    boost::property_tree::ptree plotTree;
    plot->save(plotTree);
    tree.put_child("plot", plotTree);
    if (plotMath) {
        plotMath->save(tree);
    }
}

// Acquisition is stopped before any setting is applied. A key absent from the tree falls back to
// the current value, so partial settings change only what they contain.
void HTMLFigureScope::load(const boost::property_tree::ptree& tree, int32_t version) {
    keepCursorsOnce = true;
    run->set(false);
    single->set(false);
    HTMLFigureBase::load(tree, version);
    scopeMode->set(tree.get<int64_t>("mode", scopeMode->get()));
    if (lengthMode) {
        lengthMode->setIfChanged(tree.get<int64_t>("lengthmode", lengthMode->get()));
    }
    persistence->set(tree.get<bool>("persistence", persistence->get()));
    window->set(tree.get<int64_t>("window", window->get()));
    power->set(tree.get<bool>("power", power->get()));
    const char* densityKey = version < kSpectralDensityKeyVersion ? "normalize" : "spectralDensity";
    spectralDensity->set(tree.get<bool>(densityKey, spectralDensity->get()));
    avgFilter->set(tree.get<int64_t>("filter", avgFilter->get()));
    filterWeight->set(tree.get<int64_t>("filterweight", filterWeight->get()));
    if (const auto saved = tree.get_optional<int64_t>("userdefinedfilterweight")) {
        savedFilterWeight = *saved;
    }
    plot->load(tree.get_child("plot", boost::property_tree::ptree()), version);
    if (plotMath) {
        plotMath->load(tree, version);
    }
    // A plot left without signals does not clear the selection.
    if (!plot->getSignals().empty()) {
        std::vector<std::string> texts;
        for (const PlotSignal& signal : plot->getSignals()) {
            // The selection holds the channels; the display mode adds its suffix again.
            texts.push_back(
                PathSignalPair(signal.pair.path, stripSweeperSignalSuffix(signal.pair.signal)).toString());
        }
        signalSelect->setIfChanged(boost::algorithm::join(texts, ","));
    }
}

}  // namespace kelvor::impl
