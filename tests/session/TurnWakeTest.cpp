/*
 * Checks what ends a session thread's wait: a wake, bytes on a socket or the time a duty falls
 * due, and which wins when more than one is there. wait() takes the socket, the time from which to
 * watch it and the duty time, both as steady-clock nanoseconds. A socket pair provides the data.
 */
#include "session/TurnWake.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// A wait given this value can end only through a wake or data, so a lost wake would hang the test
// instead of failing an expectation.
constexpr std::int64_t kNoDuty = std::numeric_limits<std::int64_t>::max();

// Gives an absolute time: the offset counts from this call, not from the moment wait() starts.
std::int64_t steadyIn(std::chrono::nanoseconds offset) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               (std::chrono::steady_clock::now() + offset).time_since_epoch())
        .count();
}

// Both ends of a connected stream socket: the far end plays the data server.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~SocketPair() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    void serverSends() const { ASSERT_EQ(::write(ends[1], "x", 1), 1); }
    int session() const { return ends[0]; }
    int ends[2] = {-1, -1};
};

TEST(TurnWakeTest, WhatEndsTheWait) {
    struct Case {
        const char* name;
        bool wokenBefore;
        bool dataBefore;
        bool watchSocket;
        TurnWake::Cause expected;
    };
    const Case cases[] = {
        {"a wake that came while the thread was busy is kept", true, false, true, TurnWake::Cause::woken},
        {"a wake wins over data", true, true, true, TurnWake::Cause::woken},
        {"data on the socket", false, true, true, TurnWake::Cause::data},
        {"data on a socket that is not watched wait for the duty", false, true, false, TurnWake::Cause::due},
        {"nothing: the duty", false, false, true, TurnWake::Cause::due},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurnWake turn;
        SocketPair server;
        if (c.wokenBefore) {
            turn.wake();
        }
        if (c.dataBefore) {
            server.serverSends();
        }
        // A socket of -1 means none is watched, and watch time 0 means watching from the start.
        // Only the two cases that expect due use up the 30 ms.
        EXPECT_EQ(turn.wait(c.watchSocket ? server.session() : -1, 0, steadyIn(30ms)), c.expected);
    }
}

TEST(TurnWakeTest, AWakeIsTakenOnceAndAnotherThreadEndsAWaitWithoutDuty) {
    TurnWake turn;
    turn.wake();
    turn.wake();
    EXPECT_EQ(turn.wait(-1, 0, kNoDuty), TurnWake::Cause::woken);
    // The duty is finite because no wake is left to end this wait.
    EXPECT_EQ(turn.wait(-1, 0, steadyIn(10ms)), TurnWake::Cause::due) << "two wakes before a wait are one";

    // The lambda holds turn by reference, so the thread has to be joined before turn is destroyed.
    std::thread command([&turn] {
        // Gives the wait below time to begin. Should the wake still come first, it is kept and the
        // result is the same.
        std::this_thread::sleep_for(20ms);
        turn.wake();
    });
    EXPECT_EQ(turn.wait(-1, 0, kNoDuty), TurnWake::Cause::woken);
    command.join();
}

TEST(TurnWakeTest, DataAreSeenFromTheWatchTimeOnAndAreNeverTaken) {
    TurnWake turn;
    SocketPair server;
    server.serverSends();
    // Read before steadyIn(50ms) reads the clock, so the watch time lies at least 50 ms after it.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(turn.wait(server.session(), steadyIn(50ms), kNoDuty), TurnWake::Cause::data);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms) << "data before the watch time wait for it";
    EXPECT_EQ(turn.wait(server.session(), 0, kNoDuty), TurnWake::Cause::data) << "the bytes are still there";

    // A duty due before the watch time ends the wait without looking at the socket.
    EXPECT_EQ(turn.wait(server.session(), steadyIn(10s), steadyIn(10ms)), TurnWake::Cause::due);
}

}  // namespace
}  // namespace kelvor
