/*
 * Turns POSIX termination signals into console events and runs one registered stop function for
 * them. The signal wait starts a thread that maps the signal to an event and calls the handler,
 * which runs the function under the mutex shared with installing and clearing it.
 */
#include "base/ConsoleCtrlHandler.hpp"

#include <pthread.h>

#include <csignal>
#include <mutex>

namespace kelvor {

namespace {

std::mutex stopFunctionMutex;
std::function<void()> stopFunction;

}  // namespace

void installConsoleCtrlHandler(std::function<void()> stop) {
    const std::lock_guard lock(stopFunctionMutex);
    stopFunction = std::move(stop);
}

bool consoleCtrlHandler(uint32_t event) {
    switch (event) {
        case CONSOLE_CTRL_C:
        case CONSOLE_CTRL_BREAK:
        case CONSOLE_CLOSE:
        case CONSOLE_LOGOFF:
        case CONSOLE_SHUTDOWN:
            break;
        default:
            return false;
    }
    const std::lock_guard lock(stopFunctionMutex);
    if (stopFunction) {
        // Runs with the mutex held, so clearing waits for a running stop to finish; the function
        // itself must not install or clear.
        stopFunction();
    }
    return true;
}

void clearConsoleStopFunction() {
    const std::lock_guard lock(stopFunctionMutex);
    stopFunction = nullptr;
}

uint32_t consoleEventForSignal(int signal) {
    switch (signal) {
        case SIGINT:
            return CONSOLE_CTRL_C;
        case SIGQUIT:
            return CONSOLE_CTRL_BREAK;
        case SIGHUP:
            return CONSOLE_CLOSE;
        default:
            return CONSOLE_SHUTDOWN;
    }
}

ConsoleSignals::ConsoleSignals(boost::asio::io_context& ioContext)
    : signals_(ioContext, SIGINT, SIGQUIT, SIGHUP) {
    signals_.add(SIGTERM);
    // Writing to a closed pipe or socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Waits for one signal only, so handlerThread_ is never assigned over a running thread.
    signals_.async_wait([this](const boost::system::error_code& error, int signal) {
        if (!error) {
            handlerThread_ = std::thread([signal] { consoleCtrlHandler(consoleEventForSignal(signal)); });
        }
    });
}

ConsoleSignals::~ConsoleSignals() {
    signals_.cancel();
    if (handlerThread_.joinable()) {
        // Destroying a joinable std::thread would terminate the process.
        handlerThread_.join();
    }
}

ConsoleSignalsHeld::ConsoleSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        sigaddset(&held, signal);
    }
    // Threads started while the signals are held inherit this mask.
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

ConsoleSignalsHeld::~ConsoleSignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace kelvor
