#pragma once

#include <cstdint>

namespace kelvor {

// What the session's update thread sleeps on: a wake from another thread (a command, a stop), data on its
// data-server socket, or the time of its next duty, whichever comes first, so that an idle page costs no
// turns and a turn never waits for data that did not come. One poll(2) waits for the wake (an eventfd) and
// the socket together. A wake that comes while the thread is busy is kept for its next wait.
// `wake` may be called from any thread; `wait` from the update thread only.
class TurnWake {
public:
    enum class Cause { woken, data, due };

    // Raises QOException when the system gives no eventfd.
    TurnWake();
    TurnWake(const TurnWake&) = delete;
    TurnWake& operator=(const TurnWake&) = delete;
    ~TurnWake();

    void wake();
    // Waits until `deadline` (steady-clock ns; INT64_MAX: no duty is due) for a wake, and from `watchFrom`
    // on also for data on `socket` (-1: none), which is never taken, only seen. A wake wins over data.
    Cause wait(int socket, std::int64_t watchFrom, std::int64_t deadline);

private:
    // True when a wake was pending (and is now taken).
    bool takeWake();
    // One poll(2) until `until`: true when a descriptor is ready.
    bool pollUntil(int socket, std::int64_t until);

    const int wakeHandle;
};

}  // namespace kelvor
