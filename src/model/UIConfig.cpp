/*
 * Collects from an XML tree what the user interface needs for the instruments of a session, and
 * answers lookups of rules, preset groups and ranges. `loadDeviceConfig` picks the `device`
 * sections that fit an instrument and hands them to `readDeviceSection`, which fills the maps and
 * passes each `preset-group` on to `readPresetGroup`. Entries are added or replaced but not
 * removed, so the order of loading decides which device wins a shared key. The getters read these
 * maps; `getRule` and the theme getters also draw on the generic part held by `generic_`.
 */
#include "model/UIConfig.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/Device.hpp"
#include "model/DeviceMatcher.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <stdexcept>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// The path is split at '/' instead of the usual '.', so an attribute name that holds a point is
// still read as one name. A missing attribute gives "", which callers cannot tell from an empty
// one.
std::string attribute(const ptree& element, const char* name) {
    return element.get<std::string>(ptree::path_type(std::string("<xmlattr>/") + name, '/'), "");
}

// Any other text, also the "" of a missing attribute, becomes "all", so a preset never holds a
// filter outside these three.
std::string normalisedPresetFilter(const std::string& filter) {
    return filter == "enabled-demods" || filter == "enabled-imps" ? filter : "all";
}

}  // namespace

UIConfig::UIConfig(const WebServerProperties& serverSettings)
    : UIConfig(serverSettings, serverSettings.getResourceFilePath(fileName)) {}

UIConfig::UIConfig(const WebServerProperties& serverSettings, const std::filesystem::path& file)
    : serverSettings_(serverSettings), generic_(GenericUIConfig::shared(file)) {}

void UIConfig::loadDeviceConfig(const Device& device) {
    // `get_child` raises when the document has no `config` element.
    for (const auto& [name, section] : generic_->document().get_child("config")) {
        if (name != "device") {
            continue;
        }
        const std::string type = attribute(section, "type");
        // Three independent tests: a section may apply twice, which changes nothing.
        for (const bool applies :
             {type.empty(), type == device.deviceFamilyName(), type == device.getDeviceType()}) {
            if (applies) {
                readDeviceSection(section, device);
            }
        }
    }
}

void UIConfig::readDeviceSection(const ptree& section, const Device& device) {
    for (const auto& [name, element] : section) {
        if ((name != "rule" && name != "preset-group" && name != "range") ||
            !elementMatchesDevice(element, device)) {
            continue;
        }
        if (name == "rule") {
            const std::string key = attribute(element, "data-qoconfig");
            if (!key.empty()) {
                deviceRules_[key] = buildDeviceConfigRule(element, device, serverSettings_);
                QO_LOG(logging::debug) << "Found rule for: " << key;
            }
        } else if (name == "preset-group") {
            readPresetGroup(element, device);
        } else {
            // `operator[]` creates the range even when no option fits the device, so `getRange`
            // then returns an empty range instead of raising. A later element with the same key
            // adds to the range and replaces only the options with the same text.
            auto& range = ranges_[attribute(element, "data-qoconfig")];
            for (const auto& [optionName, option] : element) {
                if (optionName == "option" && elementMatchesDevice(option, device)) {
                    range[option.data()] = {attribute(option, "feature"), attribute(option, "value")};
                }
            }
        }
    }
}

void UIConfig::readPresetGroup(const ptree& element, const Device& device) {
    PresetGroup group{attribute(element, "name"), attribute(element, "default"), {}};
    for (const auto& [name, presetElement] : element) {
        if (name != "preset" || !elementMatchesDevice(presetElement, device)) {
            continue;
        }
        Preset preset{attribute(presetElement, "value"),
                      attribute(presetElement, "label"),
                      normalisedPresetFilter(attribute(presetElement, "filter")),
                      attribute(presetElement, "feature"),
                      presetElement.get<int32_t>("<xmlattr>.columns", 0),
                      presetElement.get<int32_t>("<xmlattr>.cellspacing", 0),
                      {}};
        for (const auto& [signalName, signal] : presetElement) {
            if (signalName == "signal" && elementMatchesDevice(signal, device)) {
                // The path is a child element of the signal, not an attribute. For the serial
                // "dev1", "/$device$/demods/0" becomes "/dev1/demods/0".
                preset.signals.push_back(boost::replace_all_copy(signal.get<std::string>("path", ""),
                                                                 "$device$", device.getSerial()));
            }
        }
        // A preset bound to a feature is kept only if the device reports capabilities for it; one
        // without a feature is always kept.
        if (preset.feature.empty() || !device.getFeatureCaps(preset.feature).empty()) {
            group.presets.push_back(std::move(preset));
        }
    }
    if (group.name.empty()) {
        QO_LOG(logging::warning)
            << "Found preset-group without the 'name' attribute in the UI config file - ignored.";
        return;
    }
    // `std::move` is only a cast here: the name is still intact when `operator[]` looks up the
    // slot, and the group is emptied by the assignment after that. A group of the same name is
    // replaced whole, not merged.
    presetGroups_[group.name] = std::move(group);
}

const ConfigRule& UIConfig::getRule(const std::string& key) const {
    std::string candidate = key;
    // The longer key wins over the source of the rule: for "a.b.c", a generic rule for "a.b" is
    // found before a device rule for "a".
    for (;;) {
        if (const auto found = deviceRules_.find(candidate); found != deviceRules_.end()) {
            return found->second;
        }
        if (const ConfigRule* generic = generic_->findRule(candidate)) {
            return *generic;
        }
        const auto point = candidate.rfind('.');
        if (point == std::string::npos) {
            return generic_->defaultRule();
        }
        candidate.resize(point);
    }
}

const std::vector<RGBAColor>& UIConfig::getThemeColors(int32_t index) const {
    return generic_->themeOrFirst(index).colorMap;
}

const std::string& UIConfig::getThemeCssFile(int32_t index) const {
    return generic_->themeOrFirst(index).cssSaveFile;
}

const UIConfig::Range& UIConfig::getRange(const std::string& name) const {
    const auto found = ranges_.find(name);
    if (found == ranges_.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

}  // namespace kelvor
