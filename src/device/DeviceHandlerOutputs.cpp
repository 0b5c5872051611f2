// Output amplitudes in the page's unit, KX2 offsets in volts, and the amplitudes an AWG takes over.
#include "base/Logging.hpp"
#include "device/DeviceHandler.hpp"
#include "device/DevicePageRules.hpp"
#include "node/PathIndex.hpp"
#include "model/Device.hpp"

namespace kelvor {

namespace {

// The amplitudes an enabled AWG drives on every output.
bool awgAmplitude(std::size_t amplitude) {
    // The indices count from zero, so these are the fourth and eighth amplitude of an output.
    return amplitude == 3 || amplitude == 7;
}

}  // namespace

// On a KX2 the amplitude node holds a fraction of the output range: a range of 1.5 and a node
// value of 0.5 give 0.75 V. Elsewhere the factor 1.0 leaves the node value as it is, and so it
// does for an output beyond the range list.
double DeviceHandler::outputRangeFactor(uint64_t sigout) const {
    return kx2() && sigout < sigOutRange.size() ? sigOutRange[sigout]->get() : 1.0;
}

// Device paths carry the output at level 2 and the amplitude at level 4. The page paths in
// onChangeOutAmpLocal begin with an extra level, hence 3 and 5 there.
void DeviceHandler::onChangeOutAmpDevice(const std::string& path) {
    const uint64_t s = extractIndexFromPathLevel(path, 2);
    const uint64_t a = extractIndexFromPathLevel(path, 4);
    if (s >= deviceAmplitude.size() || a >= deviceAmplitude[s].size()) {
        return;
    }
    const double range = outputRangeFactor(s);
    // With a zero range the product would be zero for every node value, so the page keeps the
    // number it shows.
    if (range == 0.0) {
        return;
    }
    localAmplitude[s][a]->setIfChanged(
        device_rules::amplitudeToPage(outAmpSelect[s]->get(), range * deviceAmplitude[s][a]->get()));
}

void DeviceHandler::onChangeOutAmpLocal(const std::string& path) {
    const uint64_t s = extractIndexFromPathLevel(path, 3);
    const uint64_t a = extractIndexFromPathLevel(path, 5);
    if (s >= localAmplitude.size() || a >= localAmplitude[s].size()) {
        return;
    }
    const double range = outputRangeFactor(s);
    // The range is the divisor of the write at the end, so a zero must be caught before anything
    // is converted.
    if (range == 0.0) {
        return;
    }
    // What the page would show for the node's present value, in the unit now selected. It serves
    // both to recognise an echo and to restore the field after a refused entry.
    const double inForce =
        device_rules::amplitudeToPage(outAmpSelect[s]->get(), range * deviceAmplitude[s][a]->get());
    // The page's echo of the instrument's amplitude: dBm has no sign, so converting it back would turn a
    // negative amplitude positive.
    if (!doubleChanged(localAmplitude[s][a]->get(), inForce)) {
        return;
    }
    const std::optional<double> volts =
        device_rules::amplitudeToInstrument(outAmpSelect[s]->get(), localAmplitude[s][a]->get());
    if (!volts) {
        // A NaN or infinite entry never reaches the instrument: the page shows the value in force again.
        QO_LOG(logging::warning) << "Refused the amplitude entry of " << path << ".";
        localAmplitude[s][a]->set(inForce);
        return;
    }
    // Undoes the factor: 0.3 V entered at a range of 1.5 becomes the fraction 0.2.
    deviceAmplitude[s][a]->setIfChanged(*volts / range);
}

// Called when the unit or the range changes. The node values stay as they are and only their page
// form is derived again, so onChangeOutAmpLocal recognises the new numbers as echoes.
void DeviceHandler::updateOutAmpLocalValues(uint64_t sigout) {
    if (sigout >= localAmplitude.size()) {
        return;
    }
    const double range = outputRangeFactor(sigout);
    for (std::size_t a = 0; a < localAmplitude[sigout].size(); ++a) {
        localAmplitude[sigout][a]->setIfChanged(
            device_rules::amplitudeToPage(outAmpSelect[sigout]->get(), range * deviceAmplitude[sigout][a]->get()));
    }
}

void DeviceHandler::onChangeOutAmpSelect(const std::string& path) {
    const uint64_t sigout = extractIndexFromPathLevel(path, 2);
    if (sigout < outAmpUnit.size()) {
        // The unit text is set before the numbers are converted, both from the same selection.
        outAmpUnit[sigout]->setIfChanged(std::string(device_rules::amplitudeUnit(outAmpSelect[sigout]->get())));
    }
    updateOutAmpLocalValues(sigout);
}

// Amplitudes and offset are both shown as range times fraction, so a new range alters each of them
// although their nodes did not change. The path has the output at level 2, as the offset handler
// expects, and can be passed on.
void DeviceHandler::onChangeOutRange(const std::string& path) {
    if (!kx2()) {
        return;
    }
    updateOutAmpLocalValues(extractIndexFromPathLevel(path, 2));
    onChangeOutOffsetDevice(path);
}

void DeviceHandler::onChangeOutOffsetDevice(const std::string& path) {
    if (!kx2()) {
        return;
    }
    const uint64_t s = extractIndexFromPathLevel(path, 2);
    if (s >= localOffset.size() || s >= deviceOffset.size() || s >= sigOutRange.size()) {
        QO_LOG(logging::warning) << "onChangeOutOffsetDevice Index exceeds vector dimensions!";
        return;
    }
    // Range times fraction again: 1.5 times 0.2 shows 0.3 V. onChangeOutOffsetLocal divides by the
    // same range to get back to the node value.
    localOffset[s]->setIfChanged(sigOutRange[s]->get() * deviceOffset[s]->get());
}

void DeviceHandler::onChangeOutOffsetLocal(const std::string& path) {
    if (!kx2()) {
        return;
    }
    const uint64_t s = extractIndexFromPathLevel(path, 2);
    if (s >= localOffset.size() || s >= deviceOffset.size() || s >= sigOutRange.size()) {
        QO_LOG(logging::warning) << "onChangeOutOffsetLocal Index exceeds vector dimensions!";
        return;
    }
    // No fraction of a zero range can express the entry, so the node keeps its value.
    if (sigOutRange[s]->get() == 0.0) {
        return;
    }
    deviceOffset[s]->setIfChanged(localOffset[s]->get() / sigOutRange[s]->get());
}

void DeviceHandler::onChangeAwgEnable(const std::string& path) {
    const uint64_t awg = extractIndexFromPathLevel(path, 2);
    if (awg >= awgEnable.size()) {
        QO_LOG(logging::warning) << "DeviceHandler: Awg index " << awg << " exceeds number of awgs.";
        return;
    }
    const bool enabled = awgEnable[awg]->get();
    // The bound is the device's demodulator count, not the length of the lists, so every output's
    // lists must have at least that many entries.
    for (std::size_t a = 0; a < device().featureCount(Feature_enum::alldemods); ++a) {
        for (std::size_t s = 0; s < localAmplitude.size(); ++s) {
            // Taken amplitudes are both locked and hidden. The same pass with a disabled AWG gives
            // them back, so no separate undo is needed.
            const bool taken = awgAmplitude(a) && enabled;
            localAmplitude[s][a]->setReadOnlyUI(taken);
            localAmplitude[s][a]->setHiddenUI(taken);
            amplitudeEnable[s][a]->setReadOnlyUI(taken);
            amplitudeEnable[s][a]->setHiddenUI(taken);
            if (awgAmplitude(a)) {
                // The mode takes the index of the AWG that changed, for example 1 for the AWG at
                // index 1, on all outputs alike. Its field appears just when the amplitude fields
                // disappear.
                amplitudeMode[s][a]->setIfChanged(static_cast<int64_t>(awg));
                amplitudeMode[s][a]->setHiddenUI(!enabled);
            } else {
                amplitudeMode[s][a]->setHiddenUI(true);
            }
        }
    }
}

}  // namespace kelvor
