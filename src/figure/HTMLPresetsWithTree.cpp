#include "figure/HTMLPresetsWithTree.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>

namespace kelvor {
namespace {

constexpr const char* kManual = "man";

const PresetGroup* findGroup(const SessionRules& rules, const std::string& name) {
    if (!rules.uiConfig || !rules.uiConfig->hasPresetGroup(name)) {
        return nullptr;
    }
    return &rules.uiConfig->getPresetGroup(name);
}

}  // namespace

HTMLPresetsWithTree::HTMLPresetsWithTree(const PageServices& pageServices, std::string groupName,
                                         std::string presetPathText, std::string signalSelectPathText,
                                         std::string presetChangedPathText,
                                         const std::string& selectControlId)
    : CallbackRegistrator(pageServices),
      group(std::move(groupName)),
      presetPath(std::move(presetPathText)),
      signalSelectPath(std::move(signalSelectPathText)),
      presetChangedPath(std::move(presetChangedPathText)),
      selectId(selectControlId) {
    if (!page().ids.contains(selectId)) {
        BOOST_THROW_EXCEPTION(QOAPIException("Preset select control with id '" + selectId + "' is not found."));
    }
}

const std::string& HTMLPresetsWithTree::getPreset() const {
    return preset->get();
}

void HTMLPresetsWithTree::init() {
    createLocalParameter(preset, presetPath, std::string(), &HTMLPresetsWithTree::onChangePreset);
    createLocalParameter(signalSelect, signalSelectPath, std::string(), &HTMLPresetsWithTree::onChangeSignalSelect);
    createLocalParameter(presetChanged, presetChangedPath, false);
    const PresetGroup* presets = findGroup(page().rules, group);
    if (presets == nullptr) {
        QO_LOG(logging::warning) << "Preset '" << group << "' not found.";
        return;
    }
    fillSelect();
    if (preset->get().empty() && !presets->defaultPreset.empty()) {
        preset->set(presets->defaultPreset);
    }
}

void HTMLPresetsWithTree::fillSelect() {
    const PresetGroup* presets = findGroup(page().rules, group);
    auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId));
    if (presets == nullptr || !select) {
        return;
    }
    SelectOptionList options;
    for (const Preset& each : presets->presets) {
        options.push_back(std::make_shared<HTMLObjectSelectOption>(each.value, each.label, false,
                                                                   each.value == preset->get()));
    }
    options.push_back(std::make_shared<HTMLObjectSelectOption>(kManual, "Manual", false, preset->get() == kManual));
    select->setOptions(std::move(options), true);
}

void HTMLPresetsWithTree::onChangePreset(const std::string& /*path*/) {
    const std::string& chosen = preset->get();
    const PresetGroup* presets = findGroup(page().rules, group);
    if (chosen == kManual || presets == nullptr) {
        return;
    }
    const auto found = std::find_if(presets->presets.begin(), presets->presets.end(),
                                    [&](const Preset& each) { return each.value == chosen; });
    if (found == presets->presets.end()) {
        QO_LOG(logging::warning) << "Preset '" << chosen << "' not found.";
        return;
    }
    // The filters that keep only enabled units are not applied yet: every signal of the preset is shown.
    applied = boost::algorithm::join(found->signals, ",");
    applying = true;
    signalSelect->set(applied);
}

void HTMLPresetsWithTree::onChangeSignalSelect(const std::string& /*path*/) {
    const bool fromPreset = applying && signalSelect->get() == applied;
    applying = false;
    presetChanged->set(true);
    if (!fromPreset) {
        preset->setIfChanged(kManual);
    }
}

}  // namespace kelvor
