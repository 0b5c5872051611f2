#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// Gone, or a zombie waiting for whoever adopted it.
bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    if (!(stat >> skip >> skip >> state)) {
        return true;
    }
    return state == "Z" || state == "X";
}

bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(SimulatorLifetime, SimulatorEndsWithTheTestProcessThatStartedIt) {
    // Known to the death-test child too, which runs this test afresh in a process of its own.
    const std::filesystem::path pidFile = test::binaryDir() / "orphaned-simulator.pid";
    std::filesystem::remove(pidFile);
    // The child starts a simulator and is killed before any destructor can stop it. The threadsafe style
    // runs the child afresh: a mere fork of a process with threads could not start the simulator safely.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::SimulatedDataServer server;
            std::ofstream(pidFile) << server.pid();
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    pid_t simulator = 0;
    std::ifstream(pidFile) >> simulator;
    std::filesystem::remove(pidFile);
    ASSERT_GT(simulator, 0);
    const bool ended = endsWithin(simulator, 10s);
    if (!ended) {
        ::kill(simulator, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the orphaned simulator " << simulator << " still runs";
}

}  // namespace
}  // namespace kelvor
