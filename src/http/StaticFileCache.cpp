/*
 * Serves file contents from memory as long as size and modification time still match the opened
 * file. A miss is read from disk and stored after older copies have made room, with used_ holding
 * the byte total of the entries. Replies share ownership of the text, so a copy dropped here lives
 * on until the last of them lets go.
 */
#include "http/StaticFileCache.hpp"

#include <algorithm>

namespace kelvor::http::server {

static_file_cache::static_file_cache(std::size_t max_file, std::size_t budget)
    : max_file_(max_file), budget_(budget) {}

std::shared_ptr<const std::string> static_file_cache::contents(const resource_file& file) {
    const std::uint64_t size = file.size();
    const std::int64_t modified = file.modified_ns();
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(file.relative_path());
        if (found != entries_.end() && found->second.size == size && found->second.modified_ns == modified) {
            return found->second.text;
        }
    }
    // The read runs without the lock, so a slow file does not hold up other requests; if two
    // threads read the same file, the later store replaces the earlier.
    auto text = std::make_shared<std::string>();
    if (!file.read_all(*text)) {
        return nullptr;
    }
    std::shared_ptr<const std::string> shared = std::move(text);
    if (shared->size() > max_file_ || shared->size() != size) {
        return shared;  // too large to keep, or changed while read: served once
    }
    std::lock_guard lock(mutex_);
    const auto old = entries_.find(file.relative_path());
    if (old != entries_.end()) {
        used_ -= old->second.text->size();
        entries_.erase(old);
    }
    make_room(shared->size());
    entries_[file.relative_path()] = entry{size, modified, ++store_count_, shared};
    used_ += shared->size();
    return shared;
}

void static_file_cache::make_room(std::size_t size) {
    // With a budget of 64, 62 used and a size of 3, copies go until at most 61 are used. Age
    // counts from storing; a hit does not renew it.
    while (!entries_.empty() && used_ + size > budget_) {
        const auto oldest =
            std::min_element(entries_.begin(), entries_.end(),
                             [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
        used_ -= oldest->second.text->size();
        entries_.erase(oldest);
    }
}

}  // namespace kelvor::http::server
