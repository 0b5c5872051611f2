/*
 * Ties a select of signal presets to three page parameters and to the enable nodes of the device's
 * units. A choice runs from the preset parameter through onChangePreset, which filters the
 * preset's signals and writes the joined list; onChangeSignalSelect then compares the list with
 * appliedSelection to tell the control's own write from another choice. The enable callbacks
 * either apply a filtered preset again or raise the changed flag. init has to run before getPreset
 * or a callback, since it creates the parameters they dereference.
 */
#include "figure/HTMLPresetsWithTree.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "figure/SignalUnitPath.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "node/PathIndex.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>

namespace kelvor {
namespace {

constexpr const char* kManual = "man";

// Null covers both a session without a configuration and an unknown group name; the check comes
// first so that getPresetGroup is asked only for a group that exists.
const PresetGroup* findPresetGroup(const SessionRules& rules, const std::string& name) {
    if (!rules.uiConfig || !rules.uiConfig->hasPresetGroup(name)) {
        return nullptr;
    }
    return &rules.uiConfig->getPresetGroup(name);
}

// An index past the end counts as off here, whereas isDemodEnabled takes an unknown demodulator as
// on.
bool enabledAt(const std::vector<std::shared_ptr<LocalParameterBool>>& enables, uint64_t index) {
    return index < enables.size() && enables[index]->get();
}

}  // namespace

HTMLPresetsWithTree::HTMLPresetsWithTree(const PageServices& pageServices, const Device& device,
                                         std::string groupName, std::string presetPathText,
                                         std::string signalSelectPathText, std::string presetChangedPathText,
                                         const std::string& selectControlId)
    : CallbackRegistrator(pageServices),
      device_(device),
      group(std::move(groupName)),
      presetPath(std::move(presetPathText)),
      signalSelectPath(std::move(signalSelectPathText)),
      presetChangedPath(std::move(presetChangedPathText)),
      selectId(selectControlId) {
    // The element's type is checked along with its id, so an element of another kind fails at
    // construction and not later in fillSelect, which uses the cast result directly.
    if (!page().ids.contains(selectId) ||
        !std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId))) {
        BOOST_THROW_EXCEPTION(QOAPIException("Preset select control with id '" + selectId + "' is not found."));
    }
}

const std::string& HTMLPresetsWithTree::getPreset() const {
    return preset->get();
}

void HTMLPresetsWithTree::init() {
    // The three parameters come before the enables, whose callbacks read and write them.
    createLocalParameter(preset, presetPath, std::string(), &HTMLPresetsWithTree::onChangePreset);
    createLocalParameter(signalSelect, signalSelectPath, std::string(), &HTMLPresetsWithTree::onChangeSignalSelect);
    createLocalParameter(presetChanged, presetChangedPath, false);
    bindEnables(demodEnables, device_.featureCount(Feature_enum::fulldemods), "demods",
                &HTMLPresetsWithTree::onChangeDemodEnable);
    // isDemodEnabled reads the copy in demodEnabled, which the callback updates one entry at a
    // time, so the starting values have to be copied once here.
    for (std::size_t demod = 0; demod < demodEnables.size(); ++demod) {
        setDemodEnabled(demod, demodEnables[demod]->get());
    }
    bindEnables(pidEnables, device_.featureCount(Feature_enum::pids), "pids",
                &HTMLPresetsWithTree::onChangeOtherUnitEnable);
    bindEnables(boxcarEnables, device_.featureCount(Feature_enum::boxcars), "boxcars",
                &HTMLPresetsWithTree::onChangeOtherUnitEnable);
    bindEnables(auCartEnables, device_.featureCount(Feature_enum::aucarts), "aucarts",
                &HTMLPresetsWithTree::onChangeOtherUnitEnable);
    bindEnables(auPolarEnables, device_.featureCount(Feature_enum::aupolars), "aupolars",
                &HTMLPresetsWithTree::onChangeOtherUnitEnable);
    bindEnables(impEnables, device_.featureCount(Feature_enum::imps), "imps",
                &HTMLPresetsWithTree::onChangeImpEnable);
    // Comes last because setting the preset can run onChangePreset, whose filters read the enables
    // bound above.
    fillSelect();
}

void HTMLPresetsWithTree::bindEnables(std::vector<std::shared_ptr<LocalParameterBool>>& enables,
                                      std::size_t count, const char* unitKind,
                                      void (HTMLPresetsWithTree::*callback)(const std::string&)) {
    // The position in the vector is the unit's index, so the entries are added in ascending order
    // without gaps. On a device "dev1" the third demodulator gets "/dev1/demods/2/enable".
    for (std::size_t index = 0; index < count; ++index) {
        const std::string path =
            "/" + device_.getSerial() + "/" + unitKind + "/" + std::to_string(index) + "/enable";
        // A node another element already follows has its value; any other counts as enabled until it comes.
        const bool known = page().paths.hasCallbacks(path);
        const bool initial = !known || page().paths.getInt(path) != 0;
        // Bound without an initial value: the instrument's own comes with the next poll.
        enables.push_back(std::make_shared<LocalParameterBool>(page(), initial));
        bindLocalParameter(enables.back(), path, detail::bindMember(*this, callback));
    }
}

// Rebuilds the options and settles on one choice. An unknown or empty group leaves an empty select
// and the preset parameter as it was.
void HTMLPresetsWithTree::fillSelect() {
    auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId));
    const PresetGroup* presets = findPresetGroup(page().rules, group);
    if (presets == nullptr) {
        QO_LOG(logging::warning) << "Preset '" << group << "' not found.";
        select->setOptions({}, false);
        return;
    }
    SelectOptionList options;
    for (const Preset& each : presets->presets) {
        options.push_back(std::make_shared<SignalPresetOption>(each));
    }
    // A user's own choice of signals needs an option to show; our groups do not list it.
    const bool listsManual = std::any_of(presets->presets.begin(), presets->presets.end(),
                                         [](const Preset& each) { return each.value == kManual; });
    // A group without presets gets no manual entry either and takes the empty branch below.
    if (!options.empty() && !listsManual) {
        Preset manual;
        manual.value = kManual;
        manual.label = "Manual";
        // onChangePreset takes over the filter even for this option, so "all" ends the repeated
        // filtering that an earlier "enabled-demods" preset had started.
        manual.filter = "all";
        options.push_back(std::make_shared<SignalPresetOption>(std::move(manual)));
    }
    if (options.empty()) {
        select->setOptions({}, false);
        return;
    }
    // One choice: the current preset, else the group's default, else the first.
    auto chosen = std::find_if(options.begin(), options.end(),
                               [&](const auto& option) { return option->getValue() == preset->get(); });
    // With options a, b and man, a current preset x and the default b, the first search fails and
    // this one picks b.
    if (chosen == options.end()) {
        chosen = std::find_if(options.begin(), options.end(),
                              [&](const auto& option) { return option->getValue() == presets->defaultPreset; });
    }
    if (chosen == options.end()) {
        chosen = options.begin();
    }
    (*chosen)->setSelected(true);
    // Copied before the options are moved away, since chosen points into that list.
    const std::string chosenValue = (*chosen)->getValue();
    // The options go in before the preset is set, because onChangePreset looks up the preset's
    // option in the select.
    select->setOptions(std::move(options), false);
    // The select writes its choice only once it is bound; the preset takes it now either way.
    preset->setIfChanged(chosenValue);
}

// Under "enabled-demods" the path "/dev1/demods/3/sample" asks for demodulator 3. Only the index
// is read, not the unit kind, so a filter suits presets whose signals all belong to its unit. An
// unknown filter name throws once a preset with signals is applied.
bool HTMLPresetsWithTree::includes(const std::string& signalPath) const {
    if (filter == "all") {
        return true;
    }
    if (filter == "enabled-demods") {
        return isDemodEnabled(extractIndexFromPathLevel(signalPath, 2));
    }
    if (filter == "enabled-imps") {
        return enabledAt(impEnables, extractIndexFromPathLevel(signalPath, 2));
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Preset filter '" + filter + "' is not supported."));
}

// The enable callbacks also call this, with an empty path, to filter the same preset again. A
// value without an option in the select clears currentPreset but leaves the filter and the
// selection alone.
void HTMLPresetsWithTree::onChangePreset(const std::string& /*path*/) {
    if (device_.getSerial().empty()) {
        return;
    }
    auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId));
    currentPreset = select ? std::dynamic_pointer_cast<SignalPresetOption>(select->findOption(preset->get()))
                           : nullptr;
    if (!currentPreset) {
        return;
    }
    filter = currentPreset->preset().filter;
    if (currentPreset->preset().value == kManual) {
        return;
    }
    std::vector<std::string> included;
    for (const std::string& signalPath : currentPreset->preset().signals) {
        if (includes(signalPath)) {
            included.push_back(signalPath);
        }
    }
    // Stored before the parameter is written, because the notice of that write compares against
    // it; in the other order the control's own list would pass for a user's choice and turn the
    // preset to "man".
    appliedSelection = boost::algorithm::join(included, ",");
    signalSelect->setIfChanged(appliedSelection);
}

void HTMLPresetsWithTree::onChangeSignalSelect(const std::string& /*path*/) {
    presetChanged->set(true);
    // The texts are compared whole, so order counts: after a preset wrote "a,b", a notice with
    // "a,b" keeps the preset, while "a" or "b,a" turns it to "man".
    if (signalSelect->get() != appliedSelection) {
        preset->setIfChanged(kManual);
    }
}

void HTMLPresetsWithTree::setDemodEnabled(std::size_t demod, bool enabled) {
    // Gaps are filled as enabled: setting demodulator 3 in an empty list makes entries 0 to 2
    // true.
    if (demodEnabled.size() <= demod) {
        demodEnabled.resize(demod + 1, true);
    }
    demodEnabled[demod] = enabled;
}

bool HTMLPresetsWithTree::isDemodEnabled(std::size_t demod) const {
    return demod >= demodEnabled.size() || demodEnabled[demod];
}

void HTMLPresetsWithTree::onChangeDemodEnable(const std::string& path) {
    const uint64_t demod = extractIndexFromPathLevel(path, 2);
    if (demod >= demodEnables.size()) {
        return;
    }
    // The copy is refreshed first, since applying the preset again reads it through includes.
    setDemodEnabled(demod, demodEnables[demod]->get());
    if (filter == "enabled-demods") {
        onChangePreset(std::string());
    } else {
        notifyUnitEnableChange("demods", demod);
    }
}

// Nothing needs copying as it does for demodulators, because includes reads impEnables directly.
void HTMLPresetsWithTree::onChangeImpEnable(const std::string& path) {
    const uint64_t imp = extractIndexFromPathLevel(path, 2);
    if (filter == "enabled-imps") {
        onChangePreset(std::string());
    } else {
        notifyUnitEnableChange("imps", imp);
    }
}

void HTMLPresetsWithTree::onChangeOtherUnitEnable(const std::string& path) {
    std::vector<std::string> levels;
    boost::split(levels, path, boost::is_any_of("/"));
    // "/<device>/<kind>/<index>/enable"
    if (levels.size() > 2) {
        notifyUnitEnableChange(levels[2], extractIndexFromPathLevel(path, 2));
    }
}

void HTMLPresetsWithTree::notifyUnitEnableChange(const std::string& unitKind, uint64_t index) {
    std::vector<std::string> signals;
    boost::split(signals, signalSelect->get(), boost::is_any_of(","));
    for (const std::string& signal : signals) {
        std::vector<std::string> parts;
        boost::split(parts, signal, boost::is_any_of("/"));
        // "/dev1/pids/0/value" splits into "", "dev1", "pids", "0" and "value" and so matches kind
        // "pids" with index 0. An empty selection gives a single empty piece, which the size test
        // drops before an index is looked for.
        if (parts.size() >= 3 && parts[2] == unitKind && extractIndexFromPathLevel(signal, 2) == index) {
            presetChanged->set(true);
            return;
        }
    }
}

// A path whose index cannot be extracted is logged and does not match, so the exception stays
// inside. A demodulator beyond the bound ones still matches; units of the other kinds do not.
bool HTMLPresetsWithTree::matchSignalPath(const std::string& nodePath) const {
    uint64_t index = 0;
    try {
        index = extractIndexFromPathLevel(nodePath, 2);
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Caught exception " << getExceptionMessage(error);
        return false;
    }
    const std::optional<SignalUnit> unit = signalUnitOf(nodePath);
    if (!unit) {
        return false;
    }
    switch (*unit) {
        case SignalUnit::demods:
            return isDemodEnabled(index);
        case SignalUnit::boxcars:
            return enabledAt(boxcarEnables, index);
        case SignalUnit::pids:
            return enabledAt(pidEnables, index);
        case SignalUnit::aucarts:
            return enabledAt(auCartEnables, index);
        case SignalUnit::aupolars:
            return enabledAt(auPolarEnables, index);
        case SignalUnit::imps:
            return enabledAt(impEnables, index);
    }
    return false;
}

}  // namespace kelvor
