#pragma once

#include "base/NamedMutex.hpp"

#include <string>

namespace kelvor {

// Holds a named mutex while it lives, to learn whether another process (a running data server) has it.
class QOInstanceTracker {
public:
    explicit QOInstanceTracker(const std::string& name) : mutex_(name) {}

    // True when no other process held the name.
    bool isFirstInstance() const noexcept { return mutex_.acquired(); }

private:
    NamedMutex mutex_;
};

}  // namespace kelvor
