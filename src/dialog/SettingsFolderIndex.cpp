/*
 * Lists the settings files of a folder and remembers what it read, so that a rescan parses only
 * files whose version changed. scan() compares a file's version with the cached one and, on a
 * difference, has readSettingsRow read the head and then the whole file; the entry it keeps holds
 * a row, a refusal or neither. The scan builds a new map that replaces the old one, so files gone
 * from the folder drop out. Sessions share an index through forFolder(), and one mutex guards the
 * cache, the refusals and the read counter.
 */
#include "dialog/SettingsFolderIndex.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "dialog/FileTimes.hpp"
#include "dialog/SettingsHeadReader.hpp"
#include "module/Settings.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

const char* const kSettingsRoots[] = {"settings", "deviceSettings", "uiSettings"};

std::optional<bool> readFavoriteText(const std::string& text) {
    if (text == "true" || text == "1") {
        return true;
    }
    if (text == "false" || text == "0") {
        return false;
    }
    return std::nullopt;
}

// Takes the text as a number only when stoll uses all of it: "1700000000" passes, while "12abc"
// stops after 2 of 5 characters and gives nothing. Empty or overflowing text makes stoll throw,
// which gives nothing too, so the caller keeps the file's own time.
std::optional<std::int64_t> readSecondsText(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<SettingsFileRow> readSettingsRow(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    SettingsFileHead found;
    // The parser's error is a runtime_error as well, so its handler must come first, or
    // markupErrorReason() would not be used for it.
    try {
        found = readSettingsHead(in);
    } catch (const boost::property_tree::file_parser_error& error) {
        BOOST_THROW_EXCEPTION(QOException("Settings file " + file.string() +
                                          " is refused: " + markupErrorReason(error) + " in its head."));
    } catch (const std::runtime_error& error) {
        BOOST_THROW_EXCEPTION(
            QOException("Settings file " + file.string() + " is refused: " + error.what() + "."));
    }
    // Another root gives neither a row nor a refusal. The check comes before the whole parse, so
    // that a foreign XML file is not parsed in full.
    if (std::none_of(std::begin(kSettingsRoots), std::end(kSettingsRoots),
                     [&](const char* root) { return found.root == root; })) {
        return std::nullopt;
    }
    // A file that loads only in part is no settings file to offer: it is read whole once per version.
    boost::property_tree::ptree whole;
    ptreeFromFile(file.string(), whole);
    SettingsFileRow row;
    row.stem = file.stem().string();
    row.name = row.stem;
    row.modified = secondsSince1970(fs::last_write_time(file));
    // Without a head the row keeps the stem as its name and the file's modification time. A head
    // replaces them value by value, and a "modified" that is no number leaves the file's time in
    // place.
    if (found.head) {
        row.favorite = readFavoriteText(found.head->get<std::string>("favorite", "")).value_or(false);
        row.name = found.head->get<std::string>("name", row.name);
        row.modified = readSecondsText(found.head->get<std::string>("modified", "")).value_or(row.modified);
        row.comment = found.head->get<std::string>("comment", "");
    }
    return row;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// The change time catches a rewrite that kept the size and set the modification time back; device
// and inode catch another file moved to the same name.
bool SettingsFolderIndex::Version::operator==(const Version& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

std::shared_ptr<SettingsFolderIndex> SettingsFolderIndex::forFolder(const std::string& folder) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<SettingsFolderIndex>> registry;
    const std::lock_guard<std::mutex> lock(registryMutex);
    // The registry holds weak pointers, so an index ends with its last holder; entries left behind
    // are removed here, whatever folder is asked for.
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    if (auto shared = registry[folder].lock()) {
        return shared;
    }
    auto created = std::make_shared<SettingsFolderIndex>(folder);
    registry[folder] = created;
    return created;
}

std::optional<std::vector<SettingsFileRow>> SettingsFolderIndex::scan() {
    std::error_code error;
    if (!fs::is_directory(folder_, error)) {
        // Quoted as Boost quotes a path: a quote or an ampersand inside is escaped with an ampersand.
        QO_LOG(logging::warning) << "User settings directory " << std::quoted(folder_, '"', '&')
                                 << " not found.";
        return std::nullopt;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, Entry> fresh;
    std::vector<SettingsFileRow> rows;
    std::vector<std::string> refused;
    for (const auto& item : fs::directory_iterator(folder_, error)) {
        const fs::path& file = item.path();
        struct stat status {};
        // The extension is compared first, so other files cost no stat. stat follows symbolic
        // links, so a link to a regular file is listed as well.
        if (file.extension() != ".xml" || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const Version version{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
        const std::string name = file.filename().string();
        auto known = entries_.find(name);
        Entry entry;
        if (known != entries_.end() && known->second.version == version) {
            // The old entry may be emptied because entries_ is replaced as a whole after the loop,
            // under the same lock.
            entry = std::move(known->second);
        } else {
            entry.version = version;
            ++filesRead_;
            try {
                entry.row = readSettingsRow(file);
            } catch (const QOException& readError) {
                entry.refusal = readError.getMessage();
            } catch (const std::exception& readError) {
                entry.refusal = readError.what();
            }
            if (!entry.refusal.empty()) {
                QO_LOG(logging::error) << "Error reading settings file: " << entry.refusal;
            }
        }
        if (entry.row) {
            rows.push_back(*entry.row);
        } else if (!entry.refusal.empty()) {
            refused.push_back(entry.refusal);
        }
        // An entry with neither row nor refusal is stored too, which spares reading a file with a
        // foreign root again.
        fresh.emplace(name, std::move(entry));
    }
    entries_ = std::move(fresh);
    refusals_ = std::move(refused);
    return rows;
}

std::vector<std::string> SettingsFolderIndex::refusals() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return refusals_;
}

std::size_t SettingsFolderIndex::filesRead() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return filesRead_;
}

std::size_t SettingsFolderIndex::cachedBytes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t bytes = 0;
    for (const auto& [name, entry] : entries_) {
        // Capacities are counted rather than lengths, since they are what the strings have
        // reserved.
        bytes += sizeof(entry) + name.capacity();
        if (entry.row) {
            bytes += entry.row->stem.capacity() + entry.row->name.capacity() + entry.row->comment.capacity();
        }
    }
    return bytes;
}

}  // namespace kelvor
