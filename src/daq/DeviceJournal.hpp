#pragma once

#include <string>
#include <vector>

namespace kelvor {

// The devices a connection asked its data server to connect, with their interfaces, in the order they were
// connected, so that a server that restarted and forgot them connects them again. A disconnect removes the
// device. Not locked itself: its connection holds it under its own lock.
class DeviceJournal {
public:
    struct Entry {
        std::string serial;
        std::string interface;
    };

    // Serials are compared case-insensitively; a device connected again keeps the newest interface.
    void connected(const std::string& serial, const std::string& interface);
    void disconnected(const std::string& serial);
    void clear() { entries_.clear(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace kelvor
