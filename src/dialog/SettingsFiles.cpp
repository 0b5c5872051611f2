/*
 * Reads and writes settings files as XML trees and keeps the table rows that stand for them.
 * Changing a comment or mark loads the whole file, edits its head and hands the tree to
 * writeSettingsFile; errors come back as text, and an empty text means there is nothing to report.
 * SettingsTable matches a fresh scan with its rows by content, so unchanged files keep their row
 * ids.
 */
#include "dialog/SettingsFiles.hpp"
#include "dialog/SettingsFolderIndex.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "datafile/SafeFile.hpp"
#include "module/SettingsFileLimits.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

}  // namespace

std::optional<std::vector<SettingsFileRow>> scanSettingsFolder(const std::string& folder) {
    return SettingsFolderIndex(folder).scan();
}

std::string writeSettingsAttribute(const std::string& folder, const std::string& stem, const std::string& key,
                                   const std::string& value) {
    const fs::path file = fs::path(folder) / (stem + ".xml");
    std::error_code error;
    // With the error code, a failing query does not throw but counts as a missing file.
    if (!fs::exists(file, error)) {
        QO_LOG(logging::warning) << "User settings paths \"" << file.string() << "\" not found.";
        return "Settings file " + file.string() + " does not exist.";
    }
    try {
        ptree tree;
        // Trimming drops the indentation of the last write; otherwise it would be kept as text and
        // written out again among the new indentation.
        readBoundedXmlFile(file.string(), tree, boost::property_tree::xml_parser::trim_whitespace,
                           SettingsFileLimits::file);
        auto settings = tree.get_child_optional("settings");
        if (!settings) {
            return {};
        }
        // settings and head refer into tree, so the edit below reaches what is written. A missing
        // head is added.
        ptree& head = settings->get_child_optional("head") ? settings->get_child("head")
                                                           : settings->add_child("head", ptree());
        // put_child replaces an entry of that key, so repeated changes do not pile up, and the
        // other head entries stay.
        head.put_child(key, ptree(value));
        return writeSettingsFile(folder, tree, stem);
    } catch (const std::exception& readError) {
        QO_LOG(logging::error) << "Error reading settings file: " << readError.what();
        return std::string("Could not read ") + readError.what() + ".";
    }
}

std::string writeSettingsFile(const std::string& folder, const ptree& tree, const std::string& name) {
    std::error_code ignored;
    // A failure here is ignored because the write below then fails and reports it.
    fs::create_directories(folder, ignored);
    const fs::path file = fs::path(folder) / (name + ".xml");
    std::ostringstream text;
    boost::property_tree::write_xml(
        text, tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    // Written beside and renamed over: a full disk leaves the old file, never half a new one.
    try {
        replaceFileContents(file.string(), text.str());
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error writing settings file: \"" << file.string()
                               << "\": " << error.getMessage();
        return error.getMessage();
    }
    return {};
}

bool SettingsTable::merge(std::vector<SettingsFileRow> fresh, std::string& previousSelection) {
    // The size shows removed files, and a row without a match shows new or altered ones: A, B
    // against A, C has equal sizes, but C finds no match.
    bool changed = fresh.size() != rows.size();
    for (SettingsFileRow& row : fresh) {
        const auto same = std::find_if(rows.begin(), rows.end(), [&](const SettingsFileRow& current) {
            return current.sameContent(row);
        });
        if (same != rows.end()) {
            row.id = same->id;
            if (same->selected) {
                previousSelection = same->id;
            }
        } else {
            row.id = newSettingsRowId();
            changed = true;
        }
    }
    if (changed) {
        // Only the id is taken over from an old row, not its selected mark, so the caller has to
        // select again. Without a change the old rows stay, selection included.
        rows = std::move(fresh);
        sortRows();
    }
    return changed;
}

void SettingsTable::sortRows() {
    const TableSort by = sort;
    std::sort(rows.begin(), rows.end(), [&](const SettingsFileRow& a, const SettingsFileRow& b) {
        switch (by.column) {
            case 0:
                return by.before(a.favorite, b.favorite);
            case 1:
                return by.before(a.name, b.name);
            case 2:
                return by.before(a.modified, b.modified);
            // Any column other than 0, 1 and 2 sorts by comment. Rows that compare equal may
            // change places, as std::sort is not stable.
            default:
                return by.before(a.comment, b.comment);
        }
    });
}

const SettingsFileRow* SettingsTable::selectRow(const std::string& id) {
    const SettingsFileRow* chosen = nullptr;
    for (SettingsFileRow& row : rows) {
        if (row.id == id) {
            row.selected = true;
            changedRows.push_back(row);
            // The pointer leads into rows and holds only until the next merge or sort.
            chosen = &row;
        } else if (row.selected) {
            row.selected = false;
            changedRows.push_back(row);
        }
    }
    return chosen;
}

SettingsFileRow* SettingsTable::find(const std::string& id) {
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const SettingsFileRow& row) { return row.id == id; });
    return at == rows.end() ? nullptr : &*at;
}

}  // namespace kelvor
