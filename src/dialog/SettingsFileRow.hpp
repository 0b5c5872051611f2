#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// One row of the settings table.
struct SettingsFileRow {
    std::string id;
    bool selected = false;
    bool favorite = false;
    // The file's real stem: what write-back and the selected setting use.
    std::string stem;
    // The name shown (the head's name when it has one), as read: escaped when rendered.
    std::string name;
    // Seconds since 1 January 1970 UTC.
    std::int64_t modified = 0;
    std::string comment;

    // The fields a rescan compares to tell whether a row changed.
    bool sameContent(const SettingsFileRow& other) const {
        return stem == other.stem && name == other.name && modified == other.modified &&
               comment == other.comment && favorite == other.favorite;
    }
};

}  // namespace kelvor
