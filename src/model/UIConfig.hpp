#pragma once

#include "model/ConfigRule.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

class Device;
class WebServerProperties;

struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

// The palette of the plots and the style sheet that saved figures embed.
struct UITheme {
    std::string cssSaveFile;
    std::vector<RGBAColor> colorMap;
};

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

// The user-interface configuration of one session ("doRuzoConfig.xml"): themes, generic rules read at
// session start, and the device sections of each connected instrument.
class UIConfig {
public:
    static constexpr const char* fileName = "doRuzoConfig.xml";

    // Reads the file from the resource folder and its themes. A missing or malformed file, and one that
    // defines no theme or a theme without colours, raise to the caller.
    explicit UIConfig(const WebServerProperties& serverSettings);
    UIConfig(const WebServerProperties& serverSettings, const std::filesystem::path& file);

    void loadThemes();
    void readGenericRules(const boost::property_tree::ptree& config);
    void loadDeviceConfig(const Device& device);

    const boost::property_tree::ptree& getDocument() const { return document_; }
    // The rule of the key, else of the key cut at its last point, and so on; the default rule at worst.
    const ConfigRule& getRule(const std::string& key) const;
    const std::vector<RGBAColor>& getThemeColors(int32_t index) const;
    const std::string& getThemeCssFile(int32_t index) const;
    bool hasPresetGroup(const std::string& name) const { return presetGroups_.contains(name); }
    // Raises std::out_of_range for an unknown name.
    const PresetGroup& getPresetGroup(const std::string& name) const { return presetGroups_.at(name); }
    // Range key -> option key -> entry; lookups of missing keys raise std::out_of_range.
    const std::map<std::string, std::map<std::string, RangeEntry>>& getRanges() const { return ranges_; }

private:
    const UITheme& themeOrFirst(int32_t index) const;
    void readDeviceSection(const boost::property_tree::ptree& section, const Device& device);
    void readPresetGroup(const boost::property_tree::ptree& element, const Device& device);

    const WebServerProperties& serverSettings_;
    boost::property_tree::ptree document_;
    std::map<std::string, ConfigRule> rules_;
    std::map<int32_t, UITheme> themes_;
    ConfigRule defaultRule_;
    std::map<std::string, PresetGroup> presetGroups_;
    std::map<std::string, std::map<std::string, RangeEntry>> ranges_;
};

}  // namespace kelvor
