// One connection used from several threads at once, as a browser session uses its connection: the update
// thread polls a demodulator stream while the page's commands, the session dialog's device listing and a
// settings save run from other threads. Every call must get its own reply, and the poll must never take the
// value events of a get.

#include "base/LogCapture.hpp"
#include "daq/DAQConnection.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvor::test {
namespace {

using namespace std::chrono_literals;

// 10 000 rounds take most of an hour under the sanitizers on a shared machine: the suite runs a few
// hundred, KELVOR_STRESS_ROUNDS=10000 the full stress.
int rounds() {
    const char* configured = std::getenv("KELVOR_STRESS_ROUNDS");
    return configured != nullptr ? std::max(1, std::atoi(configured)) : 200;
}
const std::string streamedSample = "/dev1001/demods/0/sample";
const std::string settingsBranch = "/dev1001/sigouts/0";
// Node listing flags of a settings save: settings only.
constexpr int kSettingsOnly = 8;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Runs the callers until the page's commands are done or one of them fails; the first failure is kept.
class Callers {
public:
    void add(std::function<void()> round) {
        threads_.emplace_back([this, round = std::move(round)] {
            try {
                while (!done_) {
                    round();
                }
            } catch (const std::exception& error) {
                fail(error.what());
            }
        });
    }
    void runCommands(const std::function<void(int)>& round) {
        try {
            const int count = rounds();
            for (int i = 0; i < count && !done_; ++i) {
                round(i);
                ++commandRounds;
            }
        } catch (const std::exception& error) {
            fail(error.what());
        }
        done_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    void fail(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (failure.empty()) {
            failure = text;
        }
        done_ = true;
    }

    std::string failure;
    int commandRounds = 0;

private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

TEST(ConcurrentCallersTest, EveryCallerGetsItsOwnRepliesWhileTheStreamIsPolled) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    // A slow stream: events a get leaves for the poll keep their read buffers claimed meanwhile.
    connection.setDouble("/dev1001/demods/0/rate", 20);
    connection.subscribe(streamedSample);
    DAQNodeTree settingsBefore;
    connection.get(settingsBranch, settingsBefore, kSettingsOnly);
    ASSERT_GT(settingsBefore.size(), 10u);
    LogCapture log(logging::warning);

    Callers callers;
    DAQNodeTree intake;
    int polls = 0;
    callers.add([&] {
        connection.poll(0.001, 1, intake, 0, 1);
        ++polls;
        // The update thread sleeps between its turns.
        std::this_thread::sleep_for(1ms);
    });
    int listings = 0;
    callers.add([&] {
        const std::vector<std::string> devices = connection.listNodes("/QO/DEVICES/", 2);
        std::vector<unsigned char> json;
        connection.getByte("/QO/DEVICES", json);
        if (devices.size() < 2 || lowerCase(std::string(json.begin(), json.end())).find("dev1001") ==
                                      std::string::npos) {
            callers.fail("the dialog's listing lacks the device");
        }
        ++listings;
    });
    int saves = 0;
    callers.add([&] {
        DAQNodeTree settings;
        connection.get(settingsBranch, settings, kSettingsOnly);
        if (settings.size() != settingsBefore.size()) {
            callers.fail("a settings save read " + std::to_string(settings.size()) + " of " +
                         std::to_string(settingsBefore.size()) + " nodes");
        }
        ++saves;
    });
    callers.runCommands([&](int i) {
        const double frequency = 1000.0 + i;
        connection.setDouble("/dev1001/oscs/1/freq", frequency);
        const double read = connection.getDouble("/dev1001/oscs/1/freq");
        const std::int64_t order = 1 + i % 8;
        connection.setInt("/dev1001/demods/3/order", order);
        if (read != frequency || connection.getInt("/dev1001/demods/3/order") != order) {
            callers.fail("round " + std::to_string(i) + " read another value than it wrote");
        }
    });

    EXPECT_EQ(callers.failure, "");
    EXPECT_EQ(callers.commandRounds, rounds());
    EXPECT_GT(polls, 0);
    EXPECT_GT(listings, 0);
    EXPECT_GT(saves, 0);
    ASSERT_EQ(intake.size(), 1u) << "the poll took only the stream, never a get's values";
    EXPECT_EQ(intake.begin()->first, streamedSample);
    EXPECT_FALSE(intake.begin()->second->allChunksEmpty());
    EXPECT_EQ(log.records(), std::vector<std::string>{}) << "no get missed a node";
}

}  // namespace
}  // namespace kelvor::test
