#pragma once

#include "FakeConnectionState.hpp"
#include "daq/DAQConnection.hpp"

#include <atomic>
#include <memory>

namespace kelvor::test {

// A clock that moves only when the test moves it.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> now =
        std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    std::shared_ptr<TrackingClock> clock =
        std::make_shared<TrackingClock>([now = now] { return now->load(); });

    void advance(std::chrono::nanoseconds step) { *now += step.count(); }
};

// A connection over a fake state; each poll of the state moves the clock by one millisecond.
struct FakeConnection {
    ManualClock time;
    FakeConnectionState* state;
    std::unique_ptr<DAQConnection> connection;

    FakeConnection() {
        auto fake = std::make_unique<FakeConnectionState>();
        state = fake.get();
        state->onPoll = [this] { time.advance(std::chrono::milliseconds(1)); };
        connection =
            std::make_unique<DAQConnection>("localhost", 8005, QO_API_LEVEL_4, std::move(fake), time.clock);
    }
};

}  // namespace kelvor::test
