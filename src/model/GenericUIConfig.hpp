#pragma once

#include "model/ConfigRule.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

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

// What every session reads alike from a "doRuzoConfig.xml": the document (its device sections are read
// per device), the themes and the generic rules. Nothing changes once it is read, so all sessions share
// one (`shared`) without a lock.
class GenericUIConfig {
public:
    // Reads the file. A missing or malformed file, and one that defines no theme or a theme without
    // colours, raise.
    explicit GenericUIConfig(const std::filesystem::path& file);
    GenericUIConfig(const GenericUIConfig&) = delete;
    GenericUIConfig& operator=(const GenericUIConfig&) = delete;

    // The one read of the file that every caller shares while the file's time and size stay; safe from
    // any thread. Raises as the constructor does.
    static std::shared_ptr<const GenericUIConfig> shared(const std::filesystem::path& file);

    const boost::property_tree::ptree& document() const { return document_; }
    // Null for a key without a generic rule.
    const ConfigRule* findRule(const std::string& key) const;
    // The theme of the index, else the one of the lowest index.
    const UITheme& themeOrFirst(int32_t index) const;
    // What a key that no rule covers gets.
    const ConfigRule& defaultRule() const { return defaultRule_; }

private:
    boost::property_tree::ptree document_;
    std::map<int32_t, UITheme> themes_;
    std::map<std::string, ConfigRule> rules_;
    ConfigRule defaultRule_;
};

}  // namespace kelvor
