#pragma once

#include "model/LocalParameters.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace kelvor {

// The reason a download made away from the session failed, handed to the session, which tells it on the
// page: the maker's thread puts it and wakes the session's thread-sync parameter, which takes it.
class DownloadFailure {
public:
    explicit DownloadFailure(std::weak_ptr<LocalParameterThreadSync> wake) : wake_(std::move(wake)) {}

    // Safe from any thread.
    void put(const std::string& reason) {
        {
            std::lock_guard lock(mutex_);
            reason_ = reason;
        }
        if (const auto wake = wake_.lock()) {
            wake->notify();
        }
    }
    // The reason put last, or empty; it is taken once.
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::exchange(reason_, {});
    }

private:
    const std::weak_ptr<LocalParameterThreadSync> wake_;
    std::mutex mutex_;
    std::string reason_;  // guarded by mutex_
};

}  // namespace kelvor
