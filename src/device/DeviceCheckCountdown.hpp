#pragma once

#include <cstdint>

namespace kelvor {

// When the session dialog next asks the data server whether the session's device is still listed. The
// dialog's two-second tick counts it down; the device page's status updates prove the device there and set
// it back. The page root makes one per page and gives it to both; used under the session lock.
class DeviceCheckCountdown {
public:
    static constexpr int32_t kFirstCheckSeconds = 10;
    static constexpr int32_t kAfterStatusSeconds = 5;

    // The device page saw a status update.
    void deviceSeen() { seconds_ = kAfterStatusSeconds; }
    // The dialog's tick: true once the check is due, and on every tick after until the device is seen.
    bool elapse(int32_t seconds) {
        seconds_ -= seconds;
        return seconds_ <= 0;
    }
    int32_t secondsLeft() const { return seconds_; }

private:
    int32_t seconds_ = kFirstCheckSeconds;
};

}  // namespace kelvor
