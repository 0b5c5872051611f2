/*
 * Lets a thread sleep until another wakes it, data reach a socket or a time comes. wake() adds to
 * an event counter, which the sleeping thread polls beside the socket and wait() empties through
 * takeWake(). A wake sent before the wait begins stays in the counter, so it is not lost.
 */
#include "session/TurnWake.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include "base/Exception.hpp"

namespace kelvor {

namespace {

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int newEventHandle() {
    const int handle = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (handle < 0) {
        BOOST_THROW_EXCEPTION(QOException(std::string("The session cannot make its wake signal: ") +
                                          std::strerror(errno)));
    }
    return handle;
}

}  // namespace

TurnWake::TurnWake() : wakeHandle(newEventHandle()) {}

TurnWake::~TurnWake() {
    ::close(wakeHandle);
}

void TurnWake::wake() {
    const std::uint64_t one = 1;
    // A full counter (never reached) is a wake that is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(wakeHandle, &one, sizeof one);
}

// The read sets the counter back to 0, so three wakes before it count as one; with none pending
// the non-blocking handle makes it fail at once.
bool TurnWake::takeWake() {
    std::uint64_t count = 0;
    return ::read(wakeHandle, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

bool TurnWake::pollUntil(int socket, std::int64_t until) {
    pollfd handles[2] = {{wakeHandle, POLLIN, 0}, {socket, POLLIN, 0}};
    const nfds_t count = socket >= 0 ? 2 : 1;
    for (;;) {
        timespec limit{};
        timespec* timeout = nullptr;
        if (until != std::numeric_limits<std::int64_t>::max()) {
            // Worked out anew after a signal, so that interruptions do not lengthen the wait; a
            // time already past gives 0, a mere look. 1,500,000,000 ns left become 1 s and
            // 500,000,000 ns.
            const std::int64_t left = std::max<std::int64_t>(until - steadyNow(), 0);
            limit.tv_sec = static_cast<time_t>(left / 1000000000);
            limit.tv_nsec = static_cast<long>(left % 1000000000);
            timeout = &limit;
        }
        const int ready = ::ppoll(handles, count, timeout, nullptr);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            BOOST_THROW_EXCEPTION(QOException(std::string("The session cannot wait for its turn: ") +
                                              std::strerror(errno)));
        }
    }
}

TurnWake::Cause TurnWake::wait(int socket, std::int64_t watchFrom, std::int64_t deadline) {
    if (watchFrom > steadyNow() || socket < 0) {
        // Until watchFrom the socket stays out of the poll, so that arriving data cannot end the
        // sleep; without a socket this wait lasts to the deadline.
        const std::int64_t quietUntil = socket < 0 ? deadline : std::min(watchFrom, deadline);
        if (pollUntil(-1, quietUntil) && takeWake()) {
            return Cause::woken;
        }
        if (quietUntil == deadline) {
            return Cause::due;
        }
    }
    const bool ready = pollUntil(socket, deadline);
    // A wake goes before data; unread data stay in the socket and show at the next wait that
    // watches it.
    if (takeWake()) {
        return Cause::woken;
    }
    return ready ? Cause::data : Cause::due;
}

}  // namespace kelvor
