/*
 * Reads a UI configuration from an XML file and answers lookups of rules and themes from maps
 * built at that time. The constructor parses the document, takes the themes and then the generic
 * rules from it, and raises when a required part is missing. A finished object therefore holds at
 * least one theme, and each theme at least one colour.
 */
#include "model/GenericUIConfig.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/SharedFileCache.hpp"
#include "model/ConfigFileLimits.hpp"

#include <boost/property_tree/xml_parser.hpp>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// A missing themes section, style sheet, colormap or index raises from the property tree, as these
// reads give no default.
std::map<int32_t, UITheme> readThemes(const ptree& document) {
    std::map<int32_t, UITheme> themes;
    for (const auto& [name, element] : document.get_child("config.themes")) {
        if (name != "theme") {
            continue;
        }
        UITheme theme;
        theme.cssSaveFile = element.get<std::string>("csssavefile");
        for (const auto& [colorName, color] : element.get_child("colormap")) {
            // The name is tested first, because other children need not have a format attribute;
            // colours of another format are skipped.
            if (colorName == "color" && color.get<std::string>("<xmlattr>.format") == "RGBA") {
                theme.colorMap.push_back({color.get<double>("red"), color.get<double>("green"),
                                          color.get<double>("blue"), color.get<double>("alpha")});
            }
        }
        const auto index = element.get<int32_t>("<xmlattr>.index");
        // Of two themes with one index the later in the file stays.
        themes[index] = std::move(theme);
    }
    // Plots pick wave colours modulo the colour map's length and fall back to the first theme: both need
    // something to pick from.
    if (themes.empty()) {
        BOOST_THROW_EXCEPTION(QOException("The UI configuration defines no theme."));
    }
    for (const auto& [index, theme] : themes) {
        if (theme.colorMap.empty()) {
            BOOST_THROW_EXCEPTION(QOException("Theme " + std::to_string(index) +
                                              " of the UI configuration has no RGBA colour."));
        }
    }
    return themes;
}

// The rules directly below the root; those of device sections wait for a device.
std::map<std::string, ConfigRule> readGenericRules(const ptree& document) {
    std::map<std::string, ConfigRule> rules;
    for (const auto& [name, element] : document.get_child("config")) {
        if (name != "rule") {
            continue;
        }
        const std::string key =
            element.get<std::string>(ptree::path_type("<xmlattr>/data-qoconfig", '/'), "");
        // A rule without the attribute reads as an empty key and is left out.
        if (!key.empty()) {
            // A later rule of the same key replaces an earlier one.
            rules[key] = buildGenericConfigRule(element);
            QO_LOG(logging::debug) << "Found rule for: " << key;
        }
    }
    return rules;
}

}  // namespace

GenericUIConfig::GenericUIConfig(const std::filesystem::path& file) {
    readBoundedXmlFile(
        file.string(), document_,
        boost::property_tree::xml_parser::trim_whitespace | boost::property_tree::xml_parser::no_comments,
        ConfigFileLimits::file);
    themes_ = readThemes(document_);
    QO_LOG(logging::debug) << "Loaded " << file.filename().string() << ".";
    rules_ = readGenericRules(document_);
}

std::shared_ptr<const GenericUIConfig> GenericUIConfig::shared(const std::filesystem::path& file) {
    static SharedFileCache<GenericUIConfig> cache;
    return cache.get(file);
}

const ConfigRule* GenericUIConfig::findRule(const std::string& key) const {
    const auto found = rules_.find(key);
    // The pointer leads into rules_ and is good for as long as this object lives.
    return found != rules_.end() ? &found->second : nullptr;
}

const UITheme& GenericUIConfig::themeOrFirst(int32_t index) const {
    const auto found = themes_.find(index);
    // begin() can be dereferenced because readThemes refuses a document without themes; the map's
    // order makes it the lowest index.
    return found != themes_.end() ? found->second : themes_.begin()->second;
}

}  // namespace kelvor
