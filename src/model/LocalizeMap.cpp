#include "model/LocalizeMap.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/ConfigFileLimits.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

std::string convertHtmlEntitiesToNumeric(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&Omega;", "&#937;"},  {"&deg;", "&#176;"}, {"&Theta;", "&#952;"},
        {"&plusmn;", "&#177;"}, {"&lt;", "&#60;"},   {"&gt;", "&#62;"}};
    for (const auto& [named, numeric] : entities) {
        boost::replace_all(text, named, numeric);
    }
    return text;
}

const LocalizeEntry* firstMatching(const std::string& name, const LocalizeMap& map,
                                   const std::string& familyName, const std::vector<std::string>& options) {
    const auto* entries = map.find(name);
    if (entries == nullptr) {
        return nullptr;
    }
    for (const auto& entry : *entries) {
        if (LocalizeFilter::matches(entry, familyName, options)) {
            return &entry;
        }
    }
    return nullptr;
}

void readElement(LocalizeMap& map, const ptree& element) {
    const std::string id = element.get<std::string>("<xmlattr>.id", "");
    if (id.empty()) {
        BOOST_THROW_EXCEPTION(QOException("Illegal or missing localization attribute name '" + id + "'."));
    }
    const std::string devices = element.get<std::string>("<xmlattr>.device", "");
    const std::string options = element.get<std::string>("<xmlattr>.option", "");
    std::string label;
    for (const auto& [name, child] : element) {
        const std::string target = child.get<std::string>("<xmlattr>.target", "");
        if (name == "label" && (target.empty() || target == "um")) {
            label = child.data();
        } else if (name == "desc" && (target.empty() || target == "ui")) {
            std::string text = convertHtmlEntitiesToNumeric(child.data());
            if (label.empty()) {
                QO_LOG(logging::warning) << "Found empty label for '" << id << "'.";
            } else {
                text = convertHtmlEntitiesToNumeric(label) + ": " + text;
            }
            map.append(id, {text, child.get<std::string>("<xmlattr>.device", devices),
                            child.get<std::string>("<xmlattr>.option", options)});
        }
    }
}

void replaceInChildren(ptree& node, const std::map<std::string, std::string>& values, const LocalizeMap& map,
                       const std::string& familyName, const std::vector<std::string>& options) {
    for (auto& [name, child] : node) {
        const std::string text = child.data();
        if (!text.empty()) {
            std::vector<std::string> tokens;
            boost::split(tokens, text, boost::is_any_of("$"));
            std::string result;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::string& token = tokens[i];
                if (i % 2 == 0) {
                    result += token;
                } else if (const auto value = values.find(token); value != values.end()) {
                    result += value->second;
                } else if (map.find(token) != nullptr) {
                    if (const auto* entry = firstMatching(token, map, familyName, options)) {
                        result += entry->text;
                    }
                } else {
                    QO_LOG(logging::warning) << "Could not replace '" << token << "'.";
                    result += "$" + token + "$";
                }
            }
            if (tokens.size() % 2 == 0) {
                QO_LOG(logging::error) << "Odd number of '$' for element '" << text << "'.";
            }
            child.data() = result;
        }
        replaceInChildren(child, values, map, familyName, options);
    }
}

}  // namespace

const std::vector<LocalizeEntry>* LocalizeMap::find(const std::string& id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

bool containsToken(const std::string& list, const std::string& text) {
    std::vector<std::string> tokens;
    boost::split(tokens, list, boost::is_any_of("| "), boost::token_compress_on);
    return !text.empty() && std::find(tokens.begin(), tokens.end(), text) != tokens.end();
}

bool LocalizeFilter::matches(const LocalizeEntry& entry, const std::string& familyName,
                             const std::vector<std::string>& options) {
    if (!entry.devices.empty() && !containsToken(entry.devices, familyName)) {
        return false;
    }
    if (entry.options.empty()) {
        return true;
    }
    return std::any_of(options.begin(), options.end(),
                       [&entry](const std::string& option) { return containsToken(entry.options, option); });
}

void fillLocalizeReplaceParams(LocalizeMap& map, const std::filesystem::path& file) {
    ptree document;
    readBoundedXmlFile(
        file.string(), document,
        boost::property_tree::xml_parser::trim_whitespace | boost::property_tree::xml_parser::no_comments,
        ConfigFileLimits::file);
    for (const auto& [blockName, block] : document.get_child("resources.blocks")) {
        if (blockName != "block") {
            continue;
        }
        for (const auto& [elementName, element] : block) {
            if (elementName == "element") {
                readElement(map, element);
            }
        }
    }
}

std::string lookupLocalizeParam(const std::string& name, const LocalizeMap& map,
                                const std::string& familyName, const std::vector<std::string>& options) {
    const auto* entry = firstMatching(name, map, familyName, options);
    if (entry == nullptr || entry->text.empty()) {
        QO_LOG(logging::warning) << "Could not replace '" << name << "'.";
        return name;
    }
    return entry->text;
}

void replaceLocalizeParams(ptree& tree, const std::map<std::string, std::string>& values,
                           const LocalizeMap& map, const std::string& familyName,
                           const std::vector<std::string>& options) {
    replaceInChildren(tree, values, map, familyName, options);
}

}  // namespace kelvor
