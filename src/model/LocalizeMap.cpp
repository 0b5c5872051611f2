/*
 * Reads localized texts from an XML file into a map and uses them to replace "$name$" placeholders
 * throughout a property tree. An id can hold several entries, and the first one that fits the
 * device family and options supplies the text. The map has to be filled before texts are looked up
 * or replaced, since those steps only read it. Values passed by the caller take precedence over
 * the map.
 */
#include "model/LocalizeMap.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/ConfigFileLimits.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <string_view>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// Numeric references need no declaration in XML, whereas names such as "&Omega;" do. Names outside
// the table pass through unchanged.
std::string convertHtmlEntitiesToNumeric(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&Omega;", "&#937;"},  {"&deg;", "&#176;"}, {"&Theta;", "&#952;"},
        {"&plusmn;", "&#177;"}, {"&lt;", "&#60;"},   {"&gt;", "&#62;"}};
    for (const auto& [named, numeric] : entities) {
        boost::replace_all(text, named, numeric);
    }
    return text;
}

// Entry order decides: a general entry placed before a specific one hides it. Null means either an
// unknown id or no fitting entry, so a caller that must tell them apart has to ask find() as well.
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

// Appends one entry per accepted "desc". Children are taken in document order, so a label only
// affects descriptions after it: label "Gain" followed by desc "Input level" gives "Gain: Input
// level". Without a label the description is still stored, with a warning.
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
            // The element's device and option lists are only defaults. An attribute on the
            // description replaces them even when it is empty, which lifts the restriction.
            map.append(id, {text, child.get<std::string>("<xmlattr>.device", devices),
                            child.get<std::string>("<xmlattr>.option", options)});
        }
    }
}

// Appends the text of one "$name$" placeholder.
void appendPlaceholder(std::string& result, const std::string& name, const std::map<std::string, std::string>& values,
                       const LocalizeMap& map, const std::string& familyName,
                       const std::vector<std::string>& options) {
    // A name the map knows but has no fitting entry for becomes empty text without a warning. Only
    // a name unknown to both sources is logged and put back with its "$" signs.
    if (const auto value = values.find(name); value != values.end()) {
        result += value->second;
    } else if (map.find(name) != nullptr) {
        if (const auto* entry = firstMatching(name, map, familyName, options)) {
            result += entry->text;
        }
    } else {
        QO_LOG(logging::warning) << "Could not replace '" << name << "'.";
        result += "$" + name + "$";
    }
}

// Most texts of a template hold no "$": those are left as they are, without a copy.
void replaceInChildren(ptree& node, const std::map<std::string, std::string>& values, const LocalizeMap& map,
                       const std::string& familyName, const std::vector<std::string>& options) {
    for (auto& [name, child] : node) {
        const std::string& text = child.data();
        if (text.find('$') != std::string::npos) {
            std::string result;
            // Every "$" opens or closes a placeholder: the pieces between them alternate text and name.
            std::size_t pieces = 0;
            // "a$x$b" gives the pieces "a", "x" and "b" with indexes 0, 1 and 2, so odd indexes
            // are names. The break skips the increment, which leaves pieces equal to the number of
            // "$". Inserted text is not scanned again.
            for (std::size_t start = 0;; ++pieces) {
                const std::size_t end = text.find('$', start);
                const std::string_view piece = std::string_view(text).substr(start, end - start);
                if (pieces % 2 == 0) {
                    result += piece;
                } else {
                    appendPlaceholder(result, std::string(piece), values, map, familyName, options);
                }
                if (end == std::string::npos) {
                    break;
                }
                start = end + 1;
            }
            // text refers to the node's own data, so the message has to be written before the
            // assignment below replaces it.
            if (pieces % 2 == 1) {
                QO_LOG(logging::error) << "Odd number of '$' for element '" << text << "'.";
            }
            child.data() = std::move(result);
        }
        // Attributes are child nodes under "<xmlattr>", so the recursion reaches their values too.
        replaceInChildren(child, values, map, familyName, options);
    }
}

}  // namespace

const std::vector<LocalizeEntry>* LocalizeMap::find(const std::string& id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

// Compares whole tokens, case-sensitively: "one|two three" contains "two" but not "tw". Runs of
// separators count as one.
bool containsToken(const std::string& list, const std::string& text) {
    if (text.empty()) {
        return false;
    }
    static constexpr std::string_view separators = "| ";
    const std::string_view all(list);
    for (std::size_t start = all.find_first_not_of(separators); start != std::string_view::npos;) {
        const std::size_t end = all.find_first_of(separators, start);
        if (all.substr(start, end - start) == text) {
            return true;
        }
        start = end == std::string_view::npos ? end : all.find_first_not_of(separators, end);
    }
    return false;
}

// Both restrictions must hold, and an empty list restricts nothing. Of the options a single hit is
// enough, but an entry that names options never matches when the caller has none.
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

// Adds to whatever the map already holds. An exception from a bad element passes through and
// leaves the entries read before it in the map.
void fillLocalizeReplaceParams(LocalizeMap& map, const std::filesystem::path& file) {
    ptree document;
    readBoundedXmlFile(
        file.string(), document,
        boost::property_tree::xml_parser::trim_whitespace | boost::property_tree::xml_parser::no_comments,
        ConfigFileLimits::file);
    // get_child throws when the document has no "resources.blocks" node.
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

// Falls back to the name itself, so the result is empty only for an empty name. Unlike in
// placeholder replacement, an entry with empty text counts as not found here.
std::string lookupLocalizeParam(const std::string& name, const LocalizeMap& map,
                                const std::string& familyName, const std::vector<std::string>& options) {
    const auto* entry = firstMatching(name, map, familyName, options);
    if (entry == nullptr || entry->text.empty()) {
        QO_LOG(logging::warning) << "Could not replace '" << name << "'.";
        return name;
    }
    return entry->text;
}

// Stops at the first "$" found in the node's own data or anywhere below it; a single unpaired one
// is enough.
bool holdsPlaceholders(const ptree& tree) {
    if (tree.data().find('$') != std::string::npos) {
        return true;
    }
    return std::any_of(tree.begin(), tree.end(), [](const auto& child) { return holdsPlaceholders(child.second); });
}

// Changes the tree in place. The root's own data is left alone, because the replacement starts
// with its children.
void replaceLocalizeParams(ptree& tree, const std::map<std::string, std::string>& values,
                           const LocalizeMap& map, const std::string& familyName,
                           const std::vector<std::string>& options) {
    replaceInChildren(tree, values, map, familyName, options);
}

}  // namespace kelvor
