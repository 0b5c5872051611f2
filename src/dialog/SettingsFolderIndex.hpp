#pragma once

#include "dialog/SettingsFileRow.hpp"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// What the lists of settings files know of one folder, shared by every session that shows it: a file is
// read again only when its inode, size or times changed since the last scan; it is parsed whole then (a
// file that would not load is not offered), and only its root and head are kept.
// The cache holds the entries of the files the last scan listed, nothing more. Safe for concurrent callers.
class SettingsFolderIndex {
public:
    explicit SettingsFolderIndex(std::string folder) : folder_(std::move(folder)) {}

    // The one index of the folder while anybody holds it.
    static std::shared_ptr<SettingsFolderIndex> forFolder(const std::string& folder);

    // The settings files of the folder (".xml", lower case, with a "settings", "deviceSettings" or
    // "uiSettings" root) in the order the file system lists them; nothing when the folder is missing.
    // Files that do not parse whole are logged once per version and skipped.
    std::optional<std::vector<SettingsFileRow>> scan();
    // Why each file of the last scan that has a settings root was left out ("deep.xml: nested deeper
    // than 256 elements (line 257)"), in the order of the scan.
    std::vector<std::string> refusals() const;

    const std::string& folder() const { return folder_; }
    // Bytes the cached rows hold, for the benchmark.
    std::size_t cachedBytes() const;
    // Files read since the index was made.
    std::size_t filesRead() const;

private:
    // Device, inode, size and the modification and change times of a file version.
    struct Version {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Version& other) const;
    };
    struct Entry {
        Version version;
        // Empty for a file that is no settings file or did not parse.
        std::optional<SettingsFileRow> row;
        // Why a file that did not parse was left out.
        std::string refusal;
    };

    const std::string folder_;
    // Guards entries_, refusals_ and filesRead_; held for a whole scan, so that sessions that rescan together
    // read each file once.
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::vector<std::string> refusals_;
    std::size_t filesRead_ = 0;
};

}  // namespace kelvor
