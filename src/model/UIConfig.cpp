#include "model/UIConfig.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/Device.hpp"
#include "model/DeviceMatcher.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

std::string attribute(const ptree& element, const char* name) {
    return element.get<std::string>(ptree::path_type(std::string("<xmlattr>/") + name, '/'), "");
}

std::string normalisedPresetFilter(const std::string& filter) {
    return filter == "enabled-demods" || filter == "enabled-imps" ? filter : "all";
}

}  // namespace

UIConfig::UIConfig(const WebServerProperties& serverSettings)
    : UIConfig(serverSettings, serverSettings.getResourceFilePath(fileName)) {}

UIConfig::UIConfig(const WebServerProperties& serverSettings, const std::filesystem::path& file)
    : serverSettings_(serverSettings) {
    boost::property_tree::read_xml(
        file.string(), document_,
        boost::property_tree::xml_parser::trim_whitespace | boost::property_tree::xml_parser::no_comments);
    loadThemes();
    QO_LOG(logging::debug) << "Loaded doRuzoConfig.xml.";
}

void UIConfig::loadThemes() {
    for (const auto& [name, element] : document_.get_child("config.themes")) {
        if (name != "theme") {
            continue;
        }
        UITheme theme;
        theme.cssSaveFile = element.get<std::string>("csssavefile");
        for (const auto& [colorName, color] : element.get_child("colormap")) {
            if (colorName == "color" && color.get<std::string>("<xmlattr>.format") == "RGBA") {
                theme.colorMap.push_back({color.get<double>("red"), color.get<double>("green"),
                                          color.get<double>("blue"), color.get<double>("alpha")});
            }
        }
        const auto index = element.get<int32_t>("<xmlattr>.index");
        themes_[index] = std::move(theme);
    }
    // Plots pick wave colours modulo the colour map's length and fall back to the first theme: both need
    // something to pick from.
    if (themes_.empty()) {
        BOOST_THROW_EXCEPTION(QOException("The UI configuration defines no theme."));
    }
    for (const auto& [index, theme] : themes_) {
        if (theme.colorMap.empty()) {
            BOOST_THROW_EXCEPTION(QOException("Theme " + std::to_string(index) +
                                              " of the UI configuration has no RGBA colour."));
        }
    }
}

void UIConfig::readGenericRules(const ptree& config) {
    for (const auto& [name, element] : config) {
        if (name != "rule") {
            continue;
        }
        const std::string key = attribute(element, "data-qoconfig");
        if (key.empty()) {
            continue;
        }
        rules_[key] = buildConfigRule(element, nullptr, serverSettings_);
        QO_LOG(logging::debug) << "Found rule for: " << key;
    }
}

void UIConfig::loadDeviceConfig(const Device& device) {
    for (const auto& [name, section] : document_.get_child("config")) {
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
                rules_[key] = buildConfigRule(element, &device, serverSettings_);
                QO_LOG(logging::debug) << "Found rule for: " << key;
            }
        } else if (name == "preset-group") {
            readPresetGroup(element, device);
        } else {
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
                preset.signals.push_back(boost::replace_all_copy(signal.get<std::string>("path", ""),
                                                                 "$device$", device.getSerial()));
            }
        }
        if (preset.feature.empty() || !device.getFeatureCaps(preset.feature).empty()) {
            group.presets.push_back(std::move(preset));
        }
    }
    if (group.name.empty()) {
        QO_LOG(logging::warning)
            << "Found preset-group without the 'name' attribute in the UI config file - ignored.";
        return;
    }
    presetGroups_[group.name] = std::move(group);
}

const ConfigRule& UIConfig::getRule(const std::string& key) const {
    std::string candidate = key;
    for (;;) {
        if (const auto found = rules_.find(candidate); found != rules_.end()) {
            return found->second;
        }
        const auto point = candidate.rfind('.');
        if (point == std::string::npos) {
            return defaultRule_;
        }
        candidate.resize(point);
    }
}

const UITheme& UIConfig::themeOrFirst(int32_t index) const {
    const auto found = themes_.find(index);
    return found != themes_.end() ? found->second : themes_.begin()->second;
}

const std::vector<RGBAColor>& UIConfig::getThemeColors(int32_t index) const {
    return themeOrFirst(index).colorMap;
}

const std::string& UIConfig::getThemeCssFile(int32_t index) const {
    return themeOrFirst(index).cssSaveFile;
}

}  // namespace kelvor
