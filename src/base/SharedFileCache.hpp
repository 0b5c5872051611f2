#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace kelvor {

// What every session reads alike from one file, read once and shared: one immutable `Parsed` per path,
// read again when the file's modification time or size changes. `Parsed` is built from the path and
// raises for a file it cannot use; nothing is kept then, so the next caller sees the error again.
template <typename Parsed>
class SharedFileCache {
public:
    std::shared_ptr<const Parsed> get(const std::filesystem::path& file) {
        // Stamped before reading: a change while it is read shows at the next call.
        const std::optional<Stamp> stamp = stampOf(file);
        // Later callers wait for the first reader instead of reading the file again.
        std::lock_guard lock(mutex_);
        if (stamp) {
            if (const auto found = entries_.find(file);
                found != entries_.end() && found->second.stamp == *stamp) {
                return found->second.parsed;
            }
        }
        auto parsed = std::make_shared<const Parsed>(file);
        if (stamp) {
            entries_.insert_or_assign(file, Entry{*stamp, parsed});
        }
        return parsed;
    }

private:
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const Parsed> parsed;
    };

    // Empty when the file cannot be seen: `Parsed` then raises its own error for it.
    static std::optional<Stamp> stampOf(const std::filesystem::path& file) {
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(file, error);
        if (error) {
            return std::nullopt;
        }
        const auto size = std::filesystem::file_size(file, error);
        if (error) {
            return std::nullopt;
        }
        return Stamp{modified, size};
    }

    // Guards `entries_`, and is held while a file is read.
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace kelvor
