#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>

namespace kelvor {

// Console events by the numbers the console reports them with.
enum ConsoleEvent : uint32_t {
    CONSOLE_CTRL_C = 0,
    CONSOLE_CTRL_BREAK = 1,
    CONSOLE_CLOSE = 2,
    CONSOLE_LOGOFF = 5,
    CONSOLE_SHUTDOWN = 6,
};

// Puts the function to call on a console stop event into the process-wide slot, replacing any earlier one.
void installConsoleCtrlHandler(std::function<void()> stop);

// For a stop event (Ctrl+C, Ctrl+Break, close, log-off, shut-down) calls the function in the slot, if any,
// and returns true; other events return false so that the next handler may take them.
bool consoleCtrlHandler(uint32_t event);

// Empties the slot. When it returns no stop function runs any more, and later events do nothing.
void clearConsoleStopFunction();

// The console event a signal stands for: SIGINT is Ctrl+C, SIGQUIT Ctrl+Break, SIGHUP a closed terminal,
// SIGTERM a shut-down.
uint32_t consoleEventForSignal(int signal);

// Delivers SIGINT, SIGQUIT, SIGHUP and SIGTERM to consoleCtrlHandler while it lives. Like a console event,
// the handler runs on a thread of its own, so a stop function may wait for the I/O loop. The first signal is
// handled and later ones are swallowed; the I/O loop is left without work of ours so that it can end. Also
// ignores SIGPIPE: a browser that goes away must not end the program.
class ConsoleSignals {
public:
    explicit ConsoleSignals(boost::asio::io_context& ioContext);
    ConsoleSignals(const ConsoleSignals&) = delete;
    ConsoleSignals& operator=(const ConsoleSignals&) = delete;
    ~ConsoleSignals();

private:
    boost::asio::signal_set signals_;
    std::thread handlerThread_;
};

// Holds SIGINT, SIGQUIT, SIGHUP and SIGTERM back in this thread (and in the threads it starts) while it
// lives, so that a signal arriving while the server starts, before ConsoleSignals handles it, waits instead of
// ending the process; when it goes the waiting signal is delivered.
class ConsoleSignalsHeld {
public:
    ConsoleSignalsHeld();
    ConsoleSignalsHeld(const ConsoleSignalsHeld&) = delete;
    ConsoleSignalsHeld& operator=(const ConsoleSignalsHeld&) = delete;
    ~ConsoleSignalsHeld();

private:
    sigset_t previous_;
};

}  // namespace kelvor
