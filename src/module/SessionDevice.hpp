#pragma once

#include <mutex>
#include <string>

namespace kelvor {

// The instrument a session works with, as the session last detected it. The session thread sets it; module
// threads ask whether a device a client named is this one. `mutex_` guards `serial_`.
class SessionDevice {
public:
    void set(std::string serial);
    std::string get() const;
    // True only for the session's own device (letter case ignored); false while none is known.
    bool owns(const std::string& device) const;

private:
    mutable std::mutex mutex_;
    std::string serial_;
};

}  // namespace kelvor
