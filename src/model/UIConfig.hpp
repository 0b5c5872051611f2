#pragma once

#include "model/ConfigRule.hpp"
#include "model/GenericUIConfig.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class Device;
class WebServerProperties;

struct Preset {
    std::string value;
    std::string label;
    // "all", "enabled-demods" or "enabled-imps".
    std::string filter;
    std::string feature;
    int32_t columns = 0;
    int32_t cellspacing = 0;
    std::vector<std::string> signals;
};

struct PresetGroup {
    std::string name;
    std::string defaultPreset;
    std::vector<Preset> presets;
};

// One choice of a dependent select: the options of the rule `value`, or else the instances of `feature`.
struct RangeEntry {
    std::string feature;
    std::string value;
};

// The user-interface configuration of one session ("doRuzoConfig.xml"): the generic part that all
// sessions share (themes, generic rules) and what the device sections of each instrument the session
// connected add. Used by the session's thread only.
class UIConfig {
public:
    static constexpr const char* fileName = "doRuzoConfig.xml";

    // Takes the file of the resource folder, or the one named, as `GenericUIConfig::shared` reads it; its
    // errors raise to the caller.
    explicit UIConfig(const WebServerProperties& serverSettings);
    UIConfig(const WebServerProperties& serverSettings, const std::filesystem::path& file);

    // Adds the rules, preset groups and ranges of the device's sections; they replace those of the same
    // key that generic rules or earlier devices of the session gave.
    void loadDeviceConfig(const Device& device);

    // The rule of the key, else of the key cut at its last point, and so on; the default rule at worst.
    // At each step a device rule goes before the generic one.
    const ConfigRule& getRule(const std::string& key) const;
    const std::vector<RGBAColor>& getThemeColors(int32_t index) const;
    const std::string& getThemeCssFile(int32_t index) const;
    bool hasPresetGroup(const std::string& name) const { return presetGroups_.contains(name); }
    // Raises std::out_of_range for an unknown name.
    const PresetGroup& getPresetGroup(const std::string& name) const { return presetGroups_.at(name); }
    // Range key -> option key -> entry; lookups of missing keys raise std::out_of_range.
    const std::map<std::string, std::map<std::string, RangeEntry>>& getRanges() const { return ranges_; }
    using Range = std::map<std::string, RangeEntry>;
    // The range of a select that the configuration must hold: raises std::out_of_range "invalid map<K, T>
    // key" for one it lacks.
    const Range& getRange(const std::string& name) const;

private:
    void readDeviceSection(const boost::property_tree::ptree& section, const Device& device);
    void readPresetGroup(const boost::property_tree::ptree& element, const Device& device);

    const WebServerProperties& serverSettings_;
    const std::shared_ptr<const GenericUIConfig> generic_;
    std::map<std::string, ConfigRule> deviceRules_;
    std::map<std::string, PresetGroup> presetGroups_;
    std::map<std::string, std::map<std::string, RangeEntry>> ranges_;
};

}  // namespace kelvor
