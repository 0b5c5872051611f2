/*
 * Keeps the modulation tab's own controls in step with the instrument's modulation units. Each
 * unit has three channels, the carrier and two sidebands, and each channel shows the frequency of
 * the oscillator it selects and a filter value converted from the instrument's time constant.
 * Changes run both ways: instrument values are shown through the tab's local parameters, and
 * entries in those go back to the oscillator or filter. The handlers recover unit and channel from
 * the changed path, so the paths built in bindUnit and the parsing helpers must agree. An entry
 * made too early waits in its channel until the oscillator is known.
 */
#include "device/HTMLTabMod.hpp"

#include "base/Logging.hpp"
#include "device/DevicePageRules.hpp"
#include "model/Device.hpp"
#include "node/PathIndex.hpp"

namespace kelvor::detail {
namespace {

// Values of a unit's mode parameter. Any other value is handled like a mode with one sideband that
// is not FM.
constexpr int64_t kAmplitudeModulation = 0;
constexpr int64_t kFrequencyModulation = 1;
constexpr int64_t kBothSidebands = 2;
// Modulation, PLL and PID set the carrier's frequency themselves; the external reference and the
// impedance unit leave it to the user.
constexpr int64_t kCarrierFreqHolders = 0x7;
// Bounds of the filter order that showFilter converts. The initial 0 lies outside them on purpose
// and means that no order has arrived.
constexpr int64_t kLowestOrder = 1;
constexpr int64_t kHighestOrder = 8;

// The position in both tables is the channel's number, and channelOf must return the same numbers.
// The first table gives directories, the second the prefixes of flat names such as "carrierfreq".
const char* const kChannelDirectory[] = {"carrier/", "sidebands/0/", "sidebands/1/"};
const char* const kChannelName[] = {"carrier", "sideband0", "sideband1"};

// The unit's number follows "mods" in the instrument's paths and in the tab's own.
uint64_t unitOf(const std::string& path) {
    // Levels count from 0: the unit is at level 2 in "/<serial>/mods/1/mode" and at level 3 in
    // "/local/<id>/mods/1/tcbw", where the tab's id takes one more level.
    return extractIndexFromPathLevel(path, path.starts_with("/local/") ? 3 : 2);
}

std::size_t channelOf(const std::string& path) {
    // Looks only at the part from "/mods/" on, so a tab id that contains "carrier" cannot mislead
    // the search. The path must contain "/mods/", otherwise substr throws std::out_of_range.
    // Whatever names neither the carrier nor the first sideband counts as channel 2.
    const std::string tail = path.substr(path.find("/mods/"));
    if (tail.find("carrier") != std::string::npos) {
        return 0;
    }
    return tail.find("sideband0") != std::string::npos || tail.find("sidebands/0/") != std::string::npos ? 1 : 2;
}

// Gives nullptr for a negative or too large index, so that an oscillator number read from a
// parameter can be looked up without a check of its own.
template <class List>
auto* at(const List& list, int64_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)].get()
                                                                         : nullptr;
}

}  // namespace

HTMLTabMod::HTMLTabMod(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                       const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureBase("MOD", elementId, format, parentElementId, pageServices, instrument) {}

// Oscillators are bound before the units because onChangeOscSelect looks its frequency up in
// oscFreq and does nothing for a number not in the list yet. The demodulator frequencies come
// last, since their handler writes into the units' channels.
void HTMLTabMod::init() {
    HTMLFigureBase::init();
    const Device& device = instrument_.device;
    const std::string root = "/" + device.getSerial() + "/";
    const uint64_t fullDemods = device.featureCount(Feature_enum::fulldemods);
    for (uint64_t d = 0; d < fullDemods; ++d) {
        appendLocalParameter(phaseAuto, "/local/phase/" + std::to_string(d) + "/auto", false);
    }
    for (uint64_t osc = 0; osc < device.featureCount(Feature_enum::oscs); ++osc) {
        const std::string n = std::to_string(osc);
        appendLocalParameter(oscFreq, root + "oscs/" + n + "/freq", 10000.0, &HTMLTabMod::onChangeOscFreq);
        appendLocalParameter(oscUsage, "/local/oscs/" + n + "/oscusage", int64_t{0}, &HTMLTabMod::onChangeOscUsage);
    }
    const uint64_t mods = device.featureCount(Feature_enum::mods);
    // The list gets its final size before any unit is bound, because bindUnit and the handlers
    // index into it.
    units.resize(mods);
    for (uint64_t m = 0; m < mods; ++m) {
        bindUnit(m);
    }
    for (uint64_t d = 0; d < fullDemods; ++d) {
        appendLocalParameter(demodFreq, root + "demods/" + std::to_string(d) + "/freq", 0.0,
                             &HTMLTabMod::onChangeDemodFreq);
    }
}

// Binds the unit under two roots: node is the instrument's branch, local the tab's own, for values
// that are converted, delayed or only displayed before they reach either side.
void HTMLTabMod::bindUnit(uint64_t m) {
    Unit& u = units[m];
    const std::string node = "/" + instrument_.device.getSerial() + "/mods/" + std::to_string(m) + "/";
    const std::string local = "/local/" + getId() + "/mods/" + std::to_string(m) + "/";
    createLocalParameter(u.mode, node + "mode", int64_t{0}, &HTMLTabMod::onChangeMode);
    createLocalParameter(u.sideband0Mode, node + "sidebands/0/mode", int64_t{0});
    createLocalParameter(u.sideband1Mode, node + "sidebands/1/mode", int64_t{0});
    for (std::size_t c = 0; c < kChannels; ++c) {
        createLocalParameter(u.channels[c].oscSelect, node + kChannelDirectory[c] + "oscselect", int64_t{0},
                             &HTMLTabMod::onChangeOscSelect);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        // Muted until the oscillator's frequency came in: the page's 0 must not reach the instrument.
        u.channels[c].freq = std::make_shared<LocalParameterDouble>(page(), 0.0, true);
        addLocalParameter(u.channels[c].freq, local + kChannelName[c] + "freq", &HTMLTabMod::onChangeChannelFreq);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        createLocalParameter(u.channels[c].demodFreq, local + kChannelName[c] + "demodfreq", 0.0);
    }
    createLocalParameter(u.sideband1Harmonic, node + "sidebands/1/harmonic", int64_t{1});
    createLocalParameter(u.sideband1PhaseShift, node + "sidebands/1/phaseshift", 0.0);
    for (std::size_t c = 0; c < kChannels; ++c) {
        const std::string button = local + kChannelDirectory[c] + "phasezero";
        createLocalParameter(u.channels[c].phaseZero, button, false, &HTMLTabMod::onChangePhaseZero);
        // A push button: acted on at every press, and set back once acted on.
        page().paths.setAlwaysNotify(button, true);
    }
    createLocalParameter(u.sideband1InputSelect, node + "sidebands/1/inputselect", int64_t{1});
    createLocalParameter(u.tcBw, local + "tcbw", int64_t{0}, &HTMLTabMod::onChangeTcBw);
    for (std::size_t c = 0; c < kChannels; ++c) {
        // Muted until the instrument's filter came in, as the frequencies.
        u.channels[c].tcLocal = std::make_shared<LocalParameterDouble>(page(), 0.0, true);
        addLocalParameter(u.channels[c].tcLocal, local + kChannelDirectory[c] + "timeconstant",
                          &HTMLTabMod::onChangeTcLocal);
    }
    // The order and the time constant share one handler, because the displayed filter value
    // depends on both and either may change first.
    for (std::size_t c = 0; c < kChannels; ++c) {
        createLocalParameter(u.channels[c].order, node + kChannelDirectory[c] + "order", int64_t{0},
                             &HTMLTabMod::onChangeFilter);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        createLocalParameter(u.channels[c].tc, node + kChannelDirectory[c] + "timeconstant", 0.0,
                             &HTMLTabMod::onChangeFilter);
    }
    createLocalParameter(u.modIndex, node + "index", 0.0);
    createLocalParameter(u.sideband0Label, local + "sideband0label", std::string());
    createLocalParameter(u.sideband1Label, local + "sideband1label", std::string());
    createLocalParameter(u.sideband0Amplitude, node + "sidebands/0/amplitude", 0.0);
    createLocalParameter(u.sideband1Amplitude, node + "sidebands/1/amplitude", 0.0);
    createLocalParameter(u.sideband1Enable, node + "sidebands/1/enable", false);
    createLocalParameter(u.freqDev, node + "freqdev", 0.0);
    createLocalParameter(u.freqDevEnable, node + "freqdevenable", false, &HTMLTabMod::onChangeFreqDevEnable);
    createLocalParameter(u.freqDevEnableLabel, local + "freqdevenablelabel", std::string());
}

void HTMLTabMod::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabMod. This is usually not needed.";
    markChanged();
}

// Tells an oscillator number the instrument has sent from the initial 0, which is a valid
// oscillator number too and so cannot be recognised by its value.
bool HTMLTabMod::oscSelectReported(const Channel& channel) const {
    return page().paths.isReported(channel.oscSelect->getPaths().front());
}

// The unit's channels use consecutive demodulators from this one on: channel c has number
// firstDemod(m) + c.
uint64_t HTMLTabMod::firstDemod(uint64_t m) const {
    return instrument_.device.modGetFeature("moddemod", m);
}

// Must spell the same path that bindUnit gives the carrier's frequency, or the read-only flag
// would miss the control.
std::string HTMLTabMod::carrierFreqPath(uint64_t m) const {
    return "/local/" + getId() + "/mods/" + std::to_string(m) + "/carrierfreq";
}

void HTMLTabMod::onChangeMode(const std::string& path) {
    const uint64_t m = unitOf(path);
    if (m >= units.size()) {
        return;
    }
    Unit& u = units[m];
    const int64_t mode = u.mode->get();
    const bool single = mode != kBothSidebands;
    const Channel& sideband1 = u.channels[2];
    // All of these belong to the second sideband, which takes part only when both sidebands are in
    // use; in the other modes they stay visible but locked.
    for (SubscriberBase* control : std::initializer_list<SubscriberBase*>{
             u.sideband0Mode.get(), u.sideband1Mode.get(), sideband1.oscSelect.get(), u.sideband1Harmonic.get(),
             u.sideband1Enable.get(), sideband1.freq.get(), u.sideband1PhaseShift.get(), sideband1.phaseZero.get(),
             u.sideband1InputSelect.get(), sideband1.order.get(), sideband1.tcLocal.get()}) {
        control->setReadOnlyUI(single);
    }
    const bool fm = mode == kFrequencyModulation;
    // FM shows the peak deviation and the index, the other modes show the two amplitudes, so one
    // pair is hidden whenever the other is visible.
    u.freqDevEnable->setHiddenUI(!fm);
    u.freqDevEnableLabel->setIfChanged(std::string(fm ? "Enable FM Peak Mode" : ""));
    u.freqDev->setHiddenUI(!fm);
    u.modIndex->setHiddenUI(!fm);
    u.sideband0Amplitude->setHiddenUI(fm);
    u.sideband1Amplitude->setHiddenUI(fm);
    const char* label0 = mode == kAmplitudeModulation ? "Modulation" : fm ? "Index" : "Amplitude";
    const char* label1 = mode == kAmplitudeModulation ? "Modulation" : fm ? "Peak Dev (Hz)" : "Amplitude";
    u.sideband0Label->setIfChanged(std::string(label0));
    u.sideband1Label->setIfChanged(std::string(label1));
    // Comes after the visibility is settled and sets which of the visible pair can be edited.
    updatePeakMode(m);
}

void HTMLTabMod::onChangeFreqDevEnable(const std::string& path) {
    if (const uint64_t m = unitOf(path); m < units.size()) {
        updatePeakMode(m);
    }
}

// Called for a change of the mode as well as of the peak switch, so the result does not depend on
// which of them came last.
void HTMLTabMod::updatePeakMode(uint64_t m) {
    Unit& u = units[m];
    const int64_t mode = u.mode->get();
    if (mode == kFrequencyModulation) {
        // In peak mode the peak deviation is entered, otherwise the index.
        const bool peak = u.freqDevEnable->get();
        // The two flags are opposites, so exactly one of the values can be entered.
        u.freqDev->setReadOnlyUI(!peak);
        u.modIndex->setReadOnlyUI(peak);
        return;
    }
    // Outside FM the first amplitude is always editable, the second only with both sidebands.
    u.sideband0Amplitude->setReadOnlyUI(false);
    u.sideband1Amplitude->setReadOnlyUI(mode != kBothSidebands);
}

// Normally the newly selected oscillator's frequency is shown in the channel. If an entry is
// waiting, the direction turns round and the entry is written to the oscillator.
void HTMLTabMod::onChangeOscSelect(const std::string& path) {
    const uint64_t m = unitOf(path);
    const std::size_t c = channelOf(path);
    if (m >= units.size()) {
        return;
    }
    Channel& ch = units[m].channels[c];
    const int64_t osc = ch.oscSelect->get();
    auto* frequency = at(oscFreq, osc);
    if (frequency == nullptr) {
        return;
    }
    if (ch.waitingFreq) {
        if (oscSelectReported(ch)) {
            // The exchange empties waitingFreq before the write takes place. A change notice from
            // that write then finds no waiting entry, and onChangeOscFreq does not pass over this
            // channel.
            frequency->setIfChanged(*std::exchange(ch.waitingFreq, std::nullopt));
        }
    } else {
        ch.freq->setIfChanged(frequency->get());
    }
    // Only the carrier's frequency control is locked by oscillator usage, so the sidebands need no
    // update.
    if (c == 0) {
        updateCarrierFreqReadOnly(m, static_cast<uint64_t>(osc));
    }
}

void HTMLTabMod::onChangeChannelFreq(const std::string& path) {
    const uint64_t m = unitOf(path);
    if (m >= units.size()) {
        return;
    }
    Channel& ch = units[m].channels[channelOf(path)];
    // Until the selection is reported, the 0 in oscSelect could stand for the wrong oscillator. If
    // the user enters 5000 and oscillator 2 is reported later, onChangeOscSelect writes 5000 to
    // oscillator 2 and leaves oscillator 0 alone.
    if (!oscSelectReported(ch)) {
        // An entry made before the instrument named the oscillator goes to that oscillator once it did.
        if (ch.freq->isEntry()) {
            ch.waitingFreq = ch.freq->get();
        }
        return;
    }
    if (auto* frequency = at(oscFreq, ch.oscSelect->get())) {
        frequency->setIfChanged(ch.freq->get());
    }
}

void HTMLTabMod::onChangeOscFreq(const std::string& path) {
    const auto osc = static_cast<int64_t>(extractIndexFromPathLevel(path, 2));
    const auto* frequency = at(oscFreq, osc);
    if (frequency == nullptr) {
        return;
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        for (Unit& u : units) {
            // Several channels, also of different units, may select the same oscillator, and all
            // of them follow it. One with a waiting entry is skipped, so the oscillator's old
            // value does not overwrite what the user typed.
            if (u.channels[c].oscSelect->get() == osc && !u.channels[c].waitingFreq) {
                u.channels[c].freq->setIfChanged(frequency->get());
            }
        }
    }
}

// Finds the units by their carrier's current selection. The opposite case, a carrier that moves to
// another oscillator, is covered by onChangeOscSelect.
void HTMLTabMod::onChangeOscUsage(const std::string& path) {
    const uint64_t osc = extractIndexFromPathLevel(path, 2);
    for (uint64_t m = 0; m < units.size(); ++m) {
        if (units[m].channels[0].oscSelect->get() == static_cast<int64_t>(osc)) {
            updateCarrierFreqReadOnly(m, osc);
        }
    }
}

void HTMLTabMod::updateCarrierFreqReadOnly(uint64_t m, uint64_t osc) {
    if (const auto* usage = at(oscUsage, static_cast<int64_t>(osc))) {
        // A mark of 0x4 shares a bit with 0x7 and locks the control; a mark of 0x8 shares none and
        // leaves it editable.
        page().paths.setReadOnlyUI(carrierFreqPath(m), (usage->get() & kCarrierFreqHolders) != 0);
    }
}

void HTMLTabMod::onChangeDemodFreq(const std::string& path) {
    const uint64_t d = extractIndexFromPathLevel(path, 2);
    const auto* frequency = at(demodFreq, static_cast<int64_t>(d));
    if (frequency == nullptr) {
        return;
    }
    for (uint64_t m = 0; m < units.size(); ++m) {
        const uint64_t first = firstDemod(m);
        // With a first demodulator of 3, demodulator 4 belongs to channel 1. The lower bound is
        // tested first because d - first is unsigned and would wrap around.
        if (d >= first && d < first + kChannels) {
            units[m].channels[d - first].demodFreq->setIfChanged(frequency->get());
        }
    }
}

void HTMLTabMod::onChangePhaseZero(const std::string& path) {
    const uint64_t m = unitOf(path);
    if (m >= units.size()) {
        return;
    }
    const std::size_t c = channelOf(path);
    const auto& button = units[m].channels[c].phaseZero;
    // Setting the button back below raises another change, which ends here and does not start a
    // second request.
    if (!button->get()) {
        return;
    }
    // The request goes to the demodulator behind the channel. The button is released even if that
    // number has no entry in phaseAuto, so it does not stay pressed.
    if (auto* request = at(phaseAuto, static_cast<int64_t>(firstDemod(m) + c))) {
        request->set(true);
    }
    button->set(false);
}

void HTMLTabMod::showFilter(uint64_t m, std::size_t c) {
    const Channel& ch = units[m].channels[c];
    // A channel whose order has not come yet (0) has nothing to show; failing would stop the other channels.
    if (ch.order->get() < kLowestOrder || ch.order->get() > kHighestOrder) {
        return;
    }
    // Always starts from the instrument's time constant, not from the number displayed before.
    ch.tcLocal->setIfChanged(setLocalTcBwNEP(m, ch.tc->get(), ch.order->get()));
}

void HTMLTabMod::onChangeFilter(const std::string& path) {
    if (const uint64_t m = unitOf(path); m < units.size()) {
        showFilter(m, channelOf(path));
    }
}

// The reverse of showFilter: reads the entry according to the unit's "TC or BW" choice and the
// channel's order, and writes the resulting time constant to the instrument's parameter.
void HTMLTabMod::onChangeTcLocal(const std::string& path) {
    const uint64_t m = unitOf(path);
    if (m >= units.size()) {
        return;
    }
    const Channel& ch = units[m].channels[channelOf(path)];
    // An entry that gives no finite time constant (a bandwidth of 0) must not reach the instrument.
    if (const auto tc = device_rules::filterToInstrument(units[m].tcBw->get(), ch.order->get(), ch.tcLocal->get())) {
        ch.tc->setIfChanged(*tc);
    }
}

// The choice applies to the whole unit, so all its channels are displayed anew. A channel without
// a valid order is passed over and shown once onChangeFilter sees its order.
void HTMLTabMod::onChangeTcBw(const std::string& path) {
    if (const uint64_t m = unitOf(path); m < units.size()) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            showFilter(m, c);
        }
    }
}

// Takes a time constant and returns it in the form the unit's "TC or BW" choice asks for. A unit
// number beyond the list throws std::out_of_range.
double HTMLTabMod::setLocalTcBwNEP(uint64_t unit, double value, int64_t order) const {
    return device_rules::filterToPage(units.at(unit).tcBw->get(), order, value);
}

}  // namespace kelvor::detail
