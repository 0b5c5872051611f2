#pragma once

#include <string>

namespace kelvor {

// The names the data server holds while it runs: the one serving port 8004, and the one serving port 8005.
inline constexpr const char* ASYNC_SERVER_MUTEX = "Global\\qoServerAsyncIOSocketExclusive";
inline constexpr const char* SERVER_MUTEX = "Global\\qoServerExclusive";

// A system-wide name that one process at a time can hold, like a named mutex: an abstract UNIX socket bound
// to the name. The kernel frees the name when the holder closes it or dies, so a crashed holder never
// leaves a stale lock behind.
class NamedMutex {
public:
    // Tries to take the name; acquired() tells whether it was free. Raises QOException "Unable to create
    // mutex." when the system refuses for another reason than the name being taken.
    explicit NamedMutex(const std::string& name);
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex();

    // True when this object holds the name, false when another holder had it already.
    bool acquired() const noexcept { return socket_ >= 0; }

    // Whether some process holds the name now; takes the name for a moment when it is free.
    static bool isHeldElsewhere(const std::string& name);

private:
    int socket_ = -1;
};

}  // namespace kelvor
