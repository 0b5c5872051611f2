#pragma once

#include "http/ResourceFolder.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kelvor::http::server {

// Resource files from this size on are sent from the file itself (sendfile), never copied into the cache
// or through the server: for them the copy into the socket costs more than opening the file per request.
constexpr std::uint64_t send_from_file_size = 256 * 1024;

// Read-only copies of the resource files, shared by every reply that sends one: a file is read once and
// again only when its size or modification time changes. Files above the per-file limit are read for
// each request and not kept; when the budget is used up the oldest copies are let go.
class static_file_cache {
public:
    explicit static_file_cache(std::size_t max_file = 4 * 1024 * 1024, std::size_t budget = 64 * 1024 * 1024);

    // The contents of an opened resource file, or null when it cannot be read.
    std::shared_ptr<const std::string> contents(const resource_file& file);

private:
    struct entry {
        std::uintmax_t size = 0;
        std::int64_t modified_ns = 0;
        std::uint64_t stored = 0;
        std::shared_ptr<const std::string> text;
    };

    void make_room(std::size_t size);

    const std::size_t max_file_;
    const std::size_t budget_;
    // Guards used_, store_count_ and entries_.
    std::mutex mutex_;
    std::size_t used_ = 0;
    std::uint64_t store_count_ = 0;
    // By the file's path below the resource folder.
    std::map<std::string, entry, std::less<>> entries_;
};

}  // namespace kelvor::http::server
