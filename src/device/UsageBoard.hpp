#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kelvor {
class HTMLPathSubscription;
}

namespace kelvor::detail {

// Who holds which resource of the device page. Each usage node ("/local/.../usage") shows the union of
// the kind bits of all current holders, so of two units of one kind the first to let go does not clear the
// bit the other still needs. Session thread only, like the locks that mark on it.
class UsageBoard {
public:
    // A holder is one role of one lock: the lock, and the slot (or other key) it marks with.
    using Holder = std::pair<const void*, const void*>;

    // The page's path table outlives the board.
    explicit UsageBoard(HTMLPathSubscription& paths) : paths_(paths) {}

    // Records or drops the holder's bit on the path; then writes the union of all bits on the path, when
    // the path exists with a subscriber (written even when unchanged).
    void mark(const std::string& path, const Holder& holder, uint64_t bit, bool inUse);
    // Drops every mark of the lock and rewrites the paths it held.
    void releaseOwner(const void* owner);
    // The union of the bits held on the path, 0 when free.
    uint64_t usage(const std::string& path) const;

private:
    void write(const std::string& path) const;

    HTMLPathSubscription& paths_;
    std::map<std::string, std::map<Holder, uint64_t>> holders_;
};

}  // namespace kelvor::detail
