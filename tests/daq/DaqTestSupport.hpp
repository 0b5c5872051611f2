#pragma once

#include "FakeConnectionState.hpp"
#include "daq/DAQConnection.hpp"

#include <chrono>
#include <memory>

#include "base/Clock.hpp"

namespace kelvor::test {

// A connection over a fake state; each poll of the state moves the clock by one millisecond.
struct FakeConnection {
    ManualTime time;
    FakeConnectionState* state;
    std::unique_ptr<DAQConnection> connection;

    FakeConnection() {
        auto fake = std::make_unique<FakeConnectionState>();
        state = fake.get();
        state->onPoll = [this] { time += std::chrono::milliseconds(1); };
        connection =
            std::make_unique<DAQConnection>("localhost", 8005, QO_API_LEVEL_4, std::move(fake), time.clock());
    }
};

}  // namespace kelvor::test
