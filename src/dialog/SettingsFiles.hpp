#pragma once

#include "dialog/SettingsFileRow.hpp"
#include "dialog/TableSort.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// The settings files of a folder (".xml", lower case, with a "settings", "deviceSettings" or "uiSettings"
// root) in the order the file system lists them; nothing when the folder is missing. Files that do not
// parse are logged and skipped.
std::optional<std::vector<SettingsFileRow>> scanSettingsFolder(const std::string& folder);

// Writes a comment or favorite mark into the head of the settings file of the stem. Why it was not
// written, after a log line, when the file is missing, unreadable or could not be written (empty when it
// was); files without a "settings" root are left alone.
std::string writeSettingsAttribute(const std::string& folder, const std::string& stem, const std::string& key,
                                   const std::string& value);

// Writes the tree as the settings file of the name (".xml" added), indented by two blanks, in place of the
// old one only once it is whole. Why it could not be written, after a log line, or nothing.
std::string writeSettingsFile(const std::string& folder, const boost::property_tree::ptree& tree,
                              const std::string& name);

// The settings table of a session dialog.
class SettingsTable {
public:
    explicit SettingsTable(std::string dialogId) : idPrefix(std::move(dialogId) + "sr_") {}

    // True when the scan changed the table; it then holds the new rows, sorted. Rows equal in stem, name,
    // time, comment and mark keep their ids. `previousSelection` receives the selected row's id.
    bool merge(std::vector<SettingsFileRow> fresh, std::string& previousSelection);
    void sortRows();
    // Selects the row with the id and unselects the others, queueing each row touched. Null when none has it.
    const SettingsFileRow* selectRow(const std::string& id);
    SettingsFileRow* find(const std::string& id);
    std::string newSettingsRowId() { return idPrefix + std::to_string(counter++); }

    std::vector<SettingsFileRow> rows;
    std::vector<SettingsFileRow> changedRows;
    TableSort sort{2, "ascending"};

private:
    std::string idPrefix;
    std::int32_t counter = 0;
};

}  // namespace kelvor
