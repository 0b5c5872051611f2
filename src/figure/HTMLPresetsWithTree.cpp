#include "figure/HTMLPresetsWithTree.hpp"

#include "base/Logging.hpp"
#include "base/PathSignalPair.hpp"
#include "client/QOAPIException.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

namespace kelvor {
namespace {

constexpr const char* kManual = "man";

// The units that a signal's tile shows as switched off while their enable node reads 0.
constexpr std::array<const char*, 6> kUnitsWithEnable{"demods", "boxcars", "pids", "aucarts", "aupolars", "imps"};

// "/dev1/demods/2/enable" for "/dev1/demods/2/sample"; none for a path outside such a unit.
std::optional<std::string> unitEnablePath(const std::string& nodePath) {
    std::vector<std::string> levels;
    boost::split(levels, nodePath, boost::is_any_of("/"), boost::token_compress_on);
    levels.erase(std::remove(levels.begin(), levels.end(), std::string()), levels.end());
    if (levels.size() < 4) {
        return std::nullopt;
    }
    const std::string unit = boost::algorithm::to_lower_copy(levels[1]);
    const bool known = std::find(kUnitsWithEnable.begin(), kUnitsWithEnable.end(), unit) != kUnitsWithEnable.end();
    const bool indexed = !levels[2].empty() && std::all_of(levels[2].begin(), levels[2].end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
    if (!known || !indexed) {
        return std::nullopt;
    }
    return "/" + levels[0] + "/" + unit + "/" + levels[2] + "/enable";
}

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

bool HTMLPresetsWithTree::matchSignalPath(const std::string& nodePath) const {
    const std::optional<std::string> enablePath = unitEnablePath(nodePath);
    if (!enablePath) {
        return true;
    }
    const auto followed = unitEnables.find(*enablePath);
    return followed == unitEnables.end() || followed->second->get();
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
    followSelectedUnits();
    presetChanged->set(true);
    if (!fromPreset) {
        preset->setIfChanged(kManual);
    }
}

void HTMLPresetsWithTree::followSelectedUnits() {
    std::vector<std::string> texts;
    boost::split(texts, signalSelect->get(), boost::is_any_of(","), boost::token_compress_on);
    std::set<std::string> wanted;
    for (const std::string& text : texts) {
        if (const std::optional<std::string> enablePath = unitEnablePath(PathSignalPair(text).path)) {
            wanted.insert(*enablePath);
        }
    }
    for (auto entry = unitEnables.begin(); entry != unitEnables.end();) {
        if (wanted.count(entry->first) == 0) {
            entry->second->unsubscribe();
            entry = unitEnables.erase(entry);
        } else {
            ++entry;
        }
    }
    for (const std::string& enablePath : wanted) {
        if (unitEnables.size() >= kMaxFollowedUnits) {
            QO_LOG(logging::warning) << "Only the first " << kMaxFollowedUnits << " units of the selected signals "
                                     << "show whether they are enabled.";
            break;
        }
        if (unitEnables.count(enablePath) == 0) {
            // Enabled until the node's value arrives: a tile is not shown off before anything is known.
            // Bound without an initial value: the node's own value comes with the next poll.
            auto enable = std::make_shared<LocalParameterBool>(page(), true);
            bindLocalParameter(enable, enablePath, detail::bindMember(*this, &HTMLPresetsWithTree::onChangeUnitEnable));
            unitEnables.emplace(enablePath, std::move(enable));
        }
    }
}

void HTMLPresetsWithTree::onChangeUnitEnable(const std::string& /*path*/) {
    presetChanged->set(true);
}

}  // namespace kelvor
