/*
 * Turns usage marks kept in local parameters into read-only flags on the page's lock-in controls.
 * init creates the parameters in index order, and the handlers take the unit's number out of the
 * changed path and use it as the position in the matching vector. A demodulator's or oscillator's
 * mark is a set of bits, and a control is locked while the mark shares a bit with that control's
 * mask. On KX2 the PLL enables and the demodulator marks write to each other through setIfChanged,
 * so the exchange comes to rest once both agree.
 */
#include "device/HTMLTabLockin.hpp"

#include "base/Logging.hpp"
#include "device/ControlLookup.hpp"
#include "device/ResourceLockBase.hpp"
#include "device/TriggerEdgeOptions.hpp"
#include "model/Device.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/ReplaceParams.hpp"
#include "model/UIConfig.hpp"
#include "node/PathIndex.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <algorithm>
#include <array>

namespace kelvor::detail {
namespace {

namespace usage {
// The lock bits are cast to the integer type the usage parameters hold, so that masks and marks
// combine without a sign or width conversion.
constexpr auto modulation = static_cast<int64_t>(kModulationLockBit);
constexpr auto pll = static_cast<int64_t>(kPllLockBit);
constexpr auto pid = static_cast<int64_t>(kPidLockBit);
constexpr auto externalReference = static_cast<int64_t>(kExtRefLockBit);
constexpr auto impedance = static_cast<int64_t>(kImpedanceLockBit);
}  // namespace usage

// The controls a demodulator's holder owns, by the usage bits that lock each.
struct DemodLock {
    // Holds placeholders such as $index$, which expand fills in for the demodulator at hand.
    const char* pathTemplate;
    int64_t mask;
};
// Shared by the order, the time constant and the "TC or BW" choice, so that the three filter
// controls lock and unlock together. The PID bit is left out: a PID alone leaves the filter
// editable.
constexpr int64_t kFilterMask = usage::modulation | usage::pll | usage::externalReference | usage::impedance;
// A row locks its control when the mark has at least one bit of the row's mask. A demodulator
// marked with the PID bit alone loses only phaseshift here, while one marked with the impedance
// bit alone keeps only phaseshift and the automatic phase.
constexpr std::array<DemodLock, 11> kDemodLocks{{
    {"/$device$/demods/$index$/oscselect", usage::modulation | usage::pll | usage::impedance},
    {"/$device$/demods/$index$/harmonic", usage::modulation | usage::impedance},
    {"/$device$/demods/$index$/phaseshift", usage::modulation | usage::pid},
    {"/$device$/demods/$index$/sinc", usage::externalReference | usage::impedance},
    {"/local/phase/$index$/auto", usage::modulation},
    {"/$device$/demods/$index$/adcselect", usage::modulation | usage::impedance},
    {"/$device$/demods/$index$/order", kFilterMask},
    // The filter as a time constant and as "TC or BW": the row shows both.
    {"/$device$/demods/$index$/timeconstant", kFilterMask},
    {"/local/demods/$index$/tcbw", kFilterMask},
    {"/$device$/demods/$index$/enable", usage::impedance},
    {"/$device$/demods/$index$/rate", usage::impedance},
}};
// The usage field itself: editable only where the external reference is switched on and off.
constexpr int64_t kUsageFieldMask = usage::modulation | usage::pll | usage::pid | usage::impedance;
// An oscillator's frequency belongs to a PLL, a PID or the external reference that holds it.
constexpr int64_t kOscFreqMask = usage::pll | usage::pid | usage::externalReference;

}  // namespace

HTMLTabLockin::HTMLTabLockin(const std::string& elementId, const std::string& format,
                             const std::string& parentElementId, const PageServices& pageServices,
                             InstrumentServices instrument)
    : HTMLFigureBase("Lockin", elementId, format, parentElementId, pageServices, instrument),
      callbackProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

// The same number fills both $index$ and $pll$, so a template uses whichever name suits it. For
// unit 2, "/$device$/oscs/$index$/freq" becomes "/<serial>/oscs/2/freq". The output number matters
// only to templates with $sigoutindex$.
std::string HTMLTabLockin::expand(const std::string& pathTemplate, uint64_t unit, uint64_t sigout) const {
    ReplaceParamMap map;
    setReplaceParam(map, "device", instrument_.device.getSerial());
    setReplaceParam(map, "tab", getId());
    setReplaceParam(map, "index", unit);
    setReplaceParam(map, "sigoutindex", sigout);
    setReplaceParam(map, "pll", unit);
    return replaceParams(map, pathTemplate);
}

bool HTMLTabLockin::kx2() const {
    return instrument_.device.isFamily(device_family::kx2);
}

void HTMLTabLockin::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderChildren(chunk, chunks);
}

// The loops append in ascending order from 0, because the handlers use a path's index directly as
// a vector position. A loop that skipped a unit in oscUsage, demodUsage, triggerSource or
// pllEnable would make them act on the wrong one.
void HTMLTabLockin::init() {
    HTMLFigureBase::init();
    const Device& device = instrument_.device;
    for (uint64_t osc = 0; osc < device.featureCount(Feature_enum::oscs); ++osc) {
        appendLocalParameter(oscUsage, expand("/local/oscs/$index$/oscusage", osc), int64_t{0},
                             &HTMLTabLockin::onChangeOscUsage);
        // The mark tells who holds the oscillator, so the user may look at it but not edit it.
        oscUsage.back()->setReadOnlyUI(true);
    }
    const uint64_t demods = device.featureCount(Feature_enum::alldemods);
    const uint64_t fullDemods = device.featureCount(Feature_enum::fulldemods);
    for (uint64_t demod = 0; demod < demods; ++demod) {
        appendLocalParameter(demodUsage, expand("/local/demods/$index$/demodusage", demod), int64_t{0},
                             &HTMLTabLockin::onChangeDemodUsage);
        const bool extRef = device.demodHasFeature("extrefchannel", demod);
        // Skips the rest for these demodulators, so rateChain and tcChain can hold fewer entries
        // than demodUsage, and a position in them need not be the demodulator's index.
        if (extRef && kx2()) {
            continue;
        }
        demodUsage.back()->setReadOnlyUI(!extRef);
        // The last full demodulator gets 2 and the others 1: with 4 full demodulators, index 3
        // gets 2. The test for zero keeps the unsigned subtraction from wrapping around.
        const int64_t chain = fullDemods > 0 && demod == fullDemods - 1 ? 2 : 1;
        appendLocalParameter(rateChain, expand("/local/demods/$index$/ratechain", demod), chain);
        appendLocalParameter(tcChain, expand("/local/demods/$index$/tcchain", demod), chain);
    }
    for (uint64_t demod = 0; demod < fullDemods; ++demod) {
        appendLocalParameter(triggerSource, expand("/local/demods/$index$/triggersource", demod), int64_t{0},
                             &HTMLTabLockin::onChangeTriggerSource);
    }
    const uint64_t sigouts = device.featureCount(Feature_enum::sigouts);
    amplitudeUsage.resize(sigouts);
    for (uint64_t sigout = 0; sigout < sigouts; ++sigout) {
        for (uint64_t demod = 0; demod < demods; ++demod) {
            // A cell is made even for an amplitude the output lacks. It stays unbound but not
            // null, so the demodulator's index remains the position in the row.
            amplitudeUsage[sigout].push_back(std::make_shared<LocalParameterInt>(page()));
            if (device.hasSigOutAmplitude(sigout, demod)) {
                addLocalParameter(amplitudeUsage[sigout].back(),
                                  expand("/local/$device$/sigouts/$sigoutindex$/amplitudeusage/$index$", demod,
                                         sigout),
                                  &HTMLTabLockin::onChangeAmplitudeUsage);
            }
        }
    }
    if (kx2()) {
        // Only the PLL units the instrument lists: a page must not ask for nodes the instrument lacks.
        const uint64_t plls = std::min<uint64_t>(device.hasOption("DEMODRQ") ? sigouts : 2,
                                                 device.featureCount(Feature_enum::plls));
        for (uint64_t pll = 0; pll < plls; ++pll) {
            appendLocalParameter(pllEnable, expand("/$device$/plls/$pll$/enable", pll), false,
                                 &HTMLTabLockin::onChangePllEnable);
        }
    }
    // On these instruments the external-reference demodulators' enable, rate and trigger source
    // are taken off the page. One proxy subscribes to all of the paths first, and its two flags
    // are then set once for the whole group.
    if (device.isFamily(device_family::rq) && !device.hasOption("DEMODRQ") && !device.hasOption("IA")) {
        for (uint64_t demod = 0; demod < demods; ++demod) {
            if (!device.demodHasFeature("extrefchannel", demod)) {
                continue;
            }
            for (const char* hidden : {"/$device$/demods/$index$/enable", "/$device$/demods/$index$/rate",
                                       "/local/demods/$index$/triggersource"}) {
                callbackProxy->subscribePath(callbackProxy, expand(hidden, demod));
            }
        }
        callbackProxy->setReadOnlyUI(true);
        callbackProxy->setHiddenUI(true);
    }
}

// Works on the path through the page's registry, so a control can be locked although this tab
// holds no parameter for it, as with the oscillator frequency.
void HTMLTabLockin::setPathReadOnly(const std::string& pathTemplate, uint64_t demod, bool readOnly) const {
    page().paths.setReadOnlyUI(expand(pathTemplate, demod), readOnly);
}

// Path levels count from 0: in "/local/oscs/3/oscusage" level 2 is the 3. The flag is worked out
// afresh from the whole mark, so it also clears when the last holding bit goes.
void HTMLTabLockin::onChangeOscUsage(const std::string& path) {
    const uint64_t osc = extractIndexFromPathLevel(path, 2);
    if (osc >= oscUsage.size()) {
        return;
    }
    setPathReadOnly("/$device$/oscs/$index$/freq", osc, (oscUsage[osc]->get() & kOscFreqMask) != 0);
}

void HTMLTabLockin::onChangeDemodUsage(const std::string& path) {
    const uint64_t demod = extractIndexFromPathLevel(path, 2);
    if (demod >= demodUsage.size()) {
        return;
    }
    const int64_t held = demodUsage[demod]->get();
    const bool extRef = instrument_.device.demodHasFeature("extrefchannel", demod);
    if (extRef && kx2()) {
        // The PLL follows the external-reference bit only: another holder's bit says nothing about it.
        const uint64_t pll = demod == 6 ? 0 : 1;
        // Demodulator 6 belongs to PLL unit 0 and any other external-reference demodulator to unit
        // 1. The size test matters because init may have bound fewer units than that.
        if (pll < pllEnable.size()) {
            pllEnable[pll]->setIfChanged((held & usage::externalReference) != 0);
        }
    }
    // A KX2's external-reference demodulators have no row on the Lock-in tab: only the controls of theirs
    // that another tab shows are locked.
    const bool onlyShown = extRef && kx2();
    // For a demodulator without a row, a path nobody on the page listens to is left alone, so no
    // flag is set for a control that is not there.
    const auto lockPath = [&](const char* pathTemplate, bool readOnly) {
        const std::string target = expand(pathTemplate, demod);
        if (!onlyShown || page().paths.hasCallbacks(target)) {
            page().paths.setReadOnlyUI(target, readOnly);
        }
    };
    // Goes through the whole table on each change and also writes false, which is what gives a
    // control back when its holder lets go.
    for (const DemodLock& lock : kDemodLocks) {
        lockPath(lock.pathTemplate, (held & lock.mask) != 0);
    }
    // Without an external-reference channel the field stays read-only whatever the mark says,
    // which agrees with the state init gave it.
    lockPath("/local/demods/$index$/demodusage", !extRef || (held & kUsageFieldMask) != 0);
}

void HTMLTabLockin::onChangeAmplitudeUsage(const std::string& path) {
    const uint64_t sigout = extractIndexFromPathLevel(path, 3);
    const uint64_t demod = extractIndexFromPathLevel(path, 5);
    if (sigout >= amplitudeUsage.size() || demod >= amplitudeUsage[sigout].size()) {
        QO_LOG(logging::error)
            << "Called onChangeAmplitudeUsage in HTMLTabLockin. Index exceeds number of demods or sigouts.";
        return;
    }
    // No mask here: whichever holder marks the amplitude, both its value and its output enable are
    // locked.
    const bool held = amplitudeUsage[sigout][demod]->get() != 0;
    for (const char* shown : {"/local/$device$/sigouts/$sigoutindex$/amplitudes/$index$",
                              "/$device$/sigouts/$sigoutindex$/enables/$index$"}) {
        const std::string target = expand(shown, demod, sigout);
        if (page().paths.hasCallbacks(target)) {
            page().paths.setReadOnlyUI(target, held);
        }
    }
}

void HTMLTabLockin::onChangePllEnable(const std::string& path) {
    if (!kx2()) {
        return;
    }
    const uint64_t pll = extractIndexFromPathLevel(path, 2);
    if (pll >= pllEnable.size()) {
        return;
    }
    // Counts external-reference demodulators in index order and stops at the one whose rank equals
    // the PLL's number. With such demodulators at 6 and 7, PLL 0 finds 6 and PLL 1 finds 7, the
    // same pairing onChangeDemodUsage uses in the other direction.
    uint64_t seen = 0;
    for (uint64_t demod = 0; demod < demodUsage.size(); ++demod) {
        if (!instrument_.device.demodHasFeature("extrefchannel", demod)) {
            continue;
        }
        if (seen++ != pll) {
            continue;
        }
        // Only the external-reference bit: the marks of other holders of the demodulator stay.
        const int64_t others = demodUsage[demod]->get() & ~usage::externalReference;
        // If the mark holds the modulation and external-reference bits and the PLL goes off, the
        // modulation bit alone remains. Writing a plain 0 would unlock controls that modulation
        // still holds.
        demodUsage[demod]->setIfChanged(pllEnable[pll]->get() ? others | usage::externalReference : others);
        return;
    }
}

void HTMLTabLockin::onChangeTriggerSource(const std::string& path) {
    const uint64_t demod = extractIndexFromPathLevel(path, 2);
    if (demod >= triggerSource.size()) {
        return;
    }
    // The select belongs to the page and not to this class, so it is looked up by id at each
    // change: the tab's id, "edgesel" and the demodulator's number.
    const auto select = findPageSelect(page(), getId() + "edgesel" + std::to_string(demod), "HTMLTabLockin");
    fillTriggerEdgeSelect(page(), select, triggerSource[demod]->get(), "HTMLTabLockin");
}

}  // namespace kelvor::detail
