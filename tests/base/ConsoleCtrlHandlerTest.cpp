/*
 * Tests how console events and POSIX signals reach one shared stop function. The first tests call
 * the handler directly with event numbers; the later ones raise real signals in the test process
 * while a ConsoleSignals object is bound to an io_context.
 */
#include "base/ConsoleCtrlHandler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

namespace kelvor {
namespace {

class ConsoleCtrlHandlerTest : public testing::Test {
protected:
    // The stop functions capture locals of the test by reference, so none may stay installed once
    // the test body has returned.
    void TearDown() override { clearConsoleStopFunction(); }
};

TEST_F(ConsoleCtrlHandlerTest, StopEventsCallTheStopFunctionOthersPassOn) {
    int calls = 0;
    installConsoleCtrlHandler([&calls] { ++calls; });
    for (uint32_t event : {0u, 1u, 2u, 5u, 6u}) {
        EXPECT_TRUE(consoleCtrlHandler(event)) << event;
    }
    for (uint32_t event : {3u, 4u, 7u}) {
        EXPECT_FALSE(consoleCtrlHandler(event)) << event;
    }
    EXPECT_EQ(calls, 5);
}

TEST_F(ConsoleCtrlHandlerTest, AfterClearingEventsAreSwallowed) {
    int calls = 0;
    installConsoleCtrlHandler([&calls] { ++calls; });
    // A second install replaces the first function instead of adding to it: one event gives 10,
    // not 11.
    installConsoleCtrlHandler([&calls] { calls += 10; });
    EXPECT_TRUE(consoleCtrlHandler(CONSOLE_CTRL_C));
    clearConsoleStopFunction();
    EXPECT_TRUE(consoleCtrlHandler(CONSOLE_CTRL_C));
    EXPECT_EQ(calls, 10);
}

TEST_F(ConsoleCtrlHandlerTest, SignalsMapToConsoleEvents) {
    EXPECT_EQ(consoleEventForSignal(SIGINT), CONSOLE_CTRL_C);
    EXPECT_EQ(consoleEventForSignal(SIGQUIT), CONSOLE_CTRL_BREAK);
    EXPECT_EQ(consoleEventForSignal(SIGHUP), CONSOLE_CLOSE);
    EXPECT_EQ(consoleEventForSignal(SIGTERM), CONSOLE_SHUTDOWN);
}

TEST_F(ConsoleCtrlHandlerTest, SignalStopsOnAThreadOfItsOwnAndLetsTheLoopEnd) {
    boost::asio::io_context io;
    std::atomic<int> calls = 0;
    // Not atomic, unlike the counter, so it is read only after the scope of the ConsoleSignals
    // object has ended.
    std::thread::id caller;
    installConsoleCtrlHandler([&] {
        caller = std::this_thread::get_id();
        ++calls;
    });
    {
        ConsoleSignals signals(io);
        std::raise(SIGTERM);
        // Returning at all is part of the test: the loop has to run out of work or be stopped
        // after the signal.
        io.run();
        // A second event after the stop must neither end the process nor call again.
        std::raise(SIGINT);
        // An io_context that has returned from run() stays stopped, and poll() would do nothing
        // without this restart.
        io.restart();
        io.poll();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_NE(caller, std::this_thread::get_id());
}

// A Ctrl+C while the server starts, before its handler is in place, waits and then stops it cleanly.
TEST_F(ConsoleCtrlHandlerTest, SignalDuringStartUpWaitsForItsHandler) {
    boost::asio::io_context io;
    std::atomic<int> calls = 0;
    installConsoleCtrlHandler([&calls] { ++calls; });
    {
        // Held in an optional so that the hold can end in mid-scope, after the handler is in
        // place. Released earlier, the pending SIGINT would meet no handler.
        std::optional<ConsoleSignalsHeld> startingUp(std::in_place);
        std::raise(SIGINT);
        ConsoleSignals signals(io);
        startingUp.reset();
        io.run();
    }
    EXPECT_EQ(calls, 1);
}

TEST_F(ConsoleCtrlHandlerTest, BrokenPipeDoesNotEndTheProcess) {
    boost::asio::io_context io;
    ConsoleSignals signals(io);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // With the read end closed this write raises SIGPIPE, whose default action ends the process.
    // Getting as far as the EPIPE check is the proof.
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

}  // namespace
}  // namespace kelvor
