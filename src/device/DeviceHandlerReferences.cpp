// External references, PLL activity, oscillator locked flags and reference oscillators.
#include "base/Logging.hpp"
#include "device/DeviceHandler.hpp"
#include "device/ResourceLockBase.hpp"
#include "node/PathIndex.hpp"
#include "model/Device.hpp"

namespace kelvor {

// The page's single source choice joins two nodes: 0 means off and any other value is the input
// selection plus one. Source 3 enables the reference with input selection 2.
void DeviceHandler::onChangeExtRefSource(const std::string& path) {
    const uint64_t k = extractIndexFromPathLevel(path, 2);
    if (k >= extRefSource.size()) {
        return;
    }
    // Read once, so that both writes below follow the same choice whatever handlers they set off.
    const int64_t source = extRefSource[k]->get();
    if (source != 0) {
        extRefEnable[k]->setIfChanged(true);
        extRefAdcSelect[k]->setIfChanged(source - 1);
    } else {
        // The input selection is left alone, so onChangeExtRefEnable can show the former source
        // when the reference is enabled again.
        extRefEnable[k]->setIfChanged(false);
    }
}

void DeviceHandler::onChangeExtRefEnable(const std::string& path) {
    const uint64_t k = extractIndexFromPathLevel(path, 2);
    if (k >= extRefSource.size()) {
        return;
    }
    extRefSource[k]->setIfChanged(extRefEnable[k]->get() ? extRefAdcSelect[k]->get() + 1 : 0);
}

// Reference k and oscillator k share their index here. onChangeOscFreq copies the other way, and
// setIfChanged stops the exchange once both are equal.
void DeviceHandler::onChangeExtRefFreq(const std::string& path) {
    const uint64_t k = extractIndexFromPathLevel(path, 2);
    if (k >= oscFreq.size() || k >= extRefFreq.size()) {
        QO_LOG(logging::warning) << "Illegal oscillator select for path '" << path << "'.";
        return;
    }
    oscFreq[k]->setIfChanged(extRefFreq[k]->get());
}

void DeviceHandler::onChangeOscFreq(const std::string& path) {
    const uint64_t o = extractIndexFromPathLevel(path, 2);
    // An oscillator without a reference of the same index is passed over without a log entry.
    if (o < extRefFreq.size() && o < oscFreq.size()) {
        extRefFreq[o]->setIfChanged(oscFreq[o]->get());
    }
}

// All flags are worked out afresh because several references and PLLs may hold the same
// oscillator: when one lets go, another may still keep it locked. The result is collected first,
// so a flag that stays true is never cleared in between.
void DeviceHandler::onChangeLock(const std::string& /*path*/) {
    std::vector<bool> locked(oscLocked.size(), false);
    const auto lockOscillator = [&locked](int64_t osc) {
        if (osc >= 0 && static_cast<uint64_t>(osc) < locked.size()) {
            locked[static_cast<std::size_t>(osc)] = true;
        }
    };
    for (std::size_t k = 0; k < extRefCurrent.size(); ++k) {
        // A reference names no oscillator itself; the way leads through its demodulator. If
        // reference 0 uses demodulator 6 and that one selects oscillator 1, flag 1 is set.
        const uint64_t demod = device().extRefGetFeature("extrefdemod", k);
        if (demod >= oscSelect.size()) {
            QO_LOG(logging::error) << "onChangeLock Invalid index.";
            continue;
        }
        if (extRefCurrent[k]->get()) {
            lockOscillator(oscSelect[demod]->get());
        }
    }
    for (std::size_t l = 0; l < pllCurrent.size() && l < pllOscSelect.size(); ++l) {
        if (pllCurrent[l]->get()) {
            lockOscillator(pllOscSelect[l]->get());
        }
    }
    for (std::size_t o = 0; o < oscLocked.size(); ++o) {
        oscLocked[o]->setIfChanged(locked[o]);
    }
}

// A new selection changes both which oscillator a reference locks and which one a demodulator
// refers to, so both results are derived again.
void DeviceHandler::onChangeOscSelect(const std::string& path) {
    onChangeLock(path);
    updateRefOsc();
}

void DeviceHandler::onChangeAdcSelect(const std::string& /*path*/) {
    updateRefOsc();
}

void DeviceHandler::updateRefOsc() {
    for (std::size_t n = 0; n < refOsc.size(); ++n) {
        if (n >= adcSelect.size()) {
            QO_LOG(logging::error) << "updateRefOsc Invalid index.";
            return;
        }
        const int64_t input = adcSelect[n]->get();
        // By default a demodulator refers to the oscillator it selects itself. Inputs 10 and 11
        // redirect it to the demodulator of reference 0 or 1.
        uint64_t demod = n;
        if (input == 10 || input == 11) {
            const std::size_t reference = input == 10 ? 0 : 1;
            // Checked before the lookup. A failure ends the whole pass, so this and the later
            // demodulators keep their former values.
            if (reference >= device().featureCount(Feature_enum::extrefs)) {
                QO_LOG(logging::error) << "updateRefOsc Invalid index for oscSelect.";
                return;
            }
            demod = device().extRefGetFeature("extrefdemod", reference);
        }
        if (demod >= oscSelect.size()) {
            QO_LOG(logging::error) << "updateRefOsc Invalid index for oscSelect.";
            return;
        }
        const int64_t osc = oscSelect[demod]->get();
        refOsc[n]->setIfChanged(osc);
        // The label counts from one: oscillator 0 is shown as "1".
        refOscLabel[n]->setIfChanged(std::to_string(osc + 1));
    }
}

void DeviceHandler::onChangeDemodUsage(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= demodUsage.size()) {
        QO_LOG(logging::error) << "Illegal demodulator index " << n << ".";
        return;
    }
    // Only a demodulator tied to an external reference has a switch to follow; for the others a
    // usage change ends here.
    if (!device().demodHasFeature("extrefchannel", n)) {
        return;
    }
    const uint64_t reference = device().demodGetFeature("extrefchannel", n);
    if (reference >= extRefEnable.size()) {
        QO_LOG(logging::error) << "Illegal extref index " << reference << ".";
        return;
    }
    // The reference follows its lock's bit alone. Other usage bits of the demodulator neither
    // enable nor disable it.
    extRefEnable[reference]->setIfChanged((demodUsage[n]->get() & detail::kExtRefLockBit) != 0);
}

}  // namespace kelvor
