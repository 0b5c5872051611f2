/*
 * Stores the bit of each holder under its resource path and writes the union of those bits to the
 * page's path table after a change.
 */
#include "device/UsageBoard.hpp"

#include "model/HTMLPathSubscription.hpp"

#include <vector>

namespace kelvor::detail {

void UsageBoard::mark(const std::string& path, const Holder& holder, uint64_t bit, bool inUse) {
    if (inUse) {
        holders_[path][holder] = bit;
    } else if (auto entry = holders_.find(path); entry != holders_.end()) {
        // Only this holder's entry goes; a path left without holders is removed, and the write
        // below then shows 0.
        entry->second.erase(holder);
        if (entry->second.empty()) {
            holders_.erase(entry);
        }
    }
    write(path);
}

void UsageBoard::releaseOwner(const void* owner) {
    std::vector<std::string> released;
    for (auto entry = holders_.begin(); entry != holders_.end();) {
        const std::size_t before = entry->second.size();
        std::erase_if(entry->second, [owner](const auto& held) { return held.first.first == owner; });
        if (entry->second.size() != before) {
            released.push_back(entry->first);
        }
        entry = entry->second.empty() ? holders_.erase(entry) : std::next(entry);
    }
    // Writing waits until the walk is over, so nothing a write sets off can change the map under
    // the iterator. Paths erased above are included and get 0.
    for (const std::string& path : released) {
        write(path);
    }
}

uint64_t UsageBoard::usage(const std::string& path) const {
    uint64_t bits = 0;
    if (const auto entry = holders_.find(path); entry != holders_.end()) {
        for (const auto& held : entry->second) {
            // Holders with bits 1 and 4 give 5; two holders with bit 4 still give 4.
            bits |= held.second;
        }
    }
    return bits;
}

void UsageBoard::write(const std::string& path) const {
    if (paths_.hasCallbacks(path)) {
        paths_.set(path, static_cast<int64_t>(usage(path)));
    }
}

}  // namespace kelvor::detail
