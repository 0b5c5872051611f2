#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "module/DAQBaseImpl.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor::test {

// One simulator for the module tests of this folder: every module opens a connection of its own to it.
inline SimulatedDataServer& moduleTestServer() {
    static SimulatedDataServer server;
    return server;
}

inline ModuleServer moduleTestServerAddress() {
    return {"127.0.0.1", moduleTestServer().port(), 5};
}

// Waits (at most `limit`) for the condition; true when it came.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace kelvor::test
