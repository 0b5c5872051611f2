#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

// One text of a placeholder, restricted to instrument families and device options (lists of tokens
// separated by "|" or blanks; empty lists restrict nothing).
struct LocalizeEntry {
    std::string text;
    std::string devices;
    std::string options;
};

// The texts of "localization.xml" by placeholder name, in the order they were read.
class LocalizeMap {
public:
    void append(const std::string& id, LocalizeEntry entry) { entries_[id].push_back(std::move(entry)); }
    // Null for a name without texts.
    const std::vector<LocalizeEntry>* find(const std::string& id) const;

private:
    std::map<std::string, std::vector<LocalizeEntry>> entries_;
};

struct LocalizeFilter {
    static bool matches(const LocalizeEntry& entry, const std::string& familyName,
                        const std::vector<std::string>& options);
};

// Whether the text is one of the list's tokens.
bool containsToken(const std::string& list, const std::string& text);

// Appends the texts of the file. A missing file, malformed XML or an element without id raise.
void fillLocalizeReplaceParams(LocalizeMap& map, const std::filesystem::path& file);

// The first text of the name that fits the instrument; the name itself (logged) when none does.
std::string lookupLocalizeParam(const std::string& name, const LocalizeMap& map,
                                const std::string& familyName, const std::vector<std::string>& options);

// Whether the node's own text or any text below it holds a "$": without one, a replacement changes nothing.
bool holdsPlaceholders(const boost::property_tree::ptree& tree);

// Replaces "$name$" in the texts of every node below the root (attributes included), from the values
// first and the localised texts second; unknown names stay with their "$" signs.
void replaceLocalizeParams(boost::property_tree::ptree& tree,
                           const std::map<std::string, std::string>& values, const LocalizeMap& map,
                           const std::string& familyName, const std::vector<std::string>& options);

}  // namespace kelvor
