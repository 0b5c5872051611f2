#include "module/DAQBaseImpl.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "base/TempFolder.hpp"
#include "module/DAQBase.hpp"
#include "module/ModuleTestServer.hpp"

namespace kelvor {
namespace {

// A module that counts the samples its subscriptions bring; with reads, every turn also reads a node, as
// sweeps and spectra do between their polls.
class SampleCounter : public impl::DAQBaseImpl {
public:
    SampleCounter(const ModuleServer& server, const ModuleFolders& folders, bool reads)
        : DAQBaseImpl("counter", nullptr, server, folders, NORMAL),
          reads_(reads),
          event_(std::make_unique<QOEvent>()) {}

    void execute() override { setFinished(false); }
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override {
        return DAQBaseImpl::checkNewData(lastTimestamp, 0);
    }
    void setWaveProperties(DAQNodeTree&, const std::string&, const std::vector<qoWaveProperty>&) override {}
    void readSpecifics(DAQNodeTree&) override {}
    void runOnce() override {
        pollServer(*event_, 20);
        if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE) {
            samples += event_->count;
        }
        if (reads_) {
            connection.getDouble("/dev1001/demods/0/rate");
        }
    }

    std::atomic<uint64_t> samples{0};

private:
    const bool reads_;
    std::unique_ptr<QOEvent> event_;
};

class CounterHandle : public DAQBase {
public:
    explicit CounterHandle(std::shared_ptr<SampleCounter> module) : DAQBase(std::move(module)) {}
};

// The module's thread outlives a data server that is killed and started again on its port: it connects
// again, its subscriptions with it, and its data come again.
TEST(ModuleReconnect, SubscriptionsOfAModuleComeBackWithTheServer) {
    for (const bool reads : {false, true}) {
        SCOPED_TRACE(reads ? "polls and reads" : "polls");
        auto server = std::make_unique<test::SimulatedDataServer>();
        const uint16_t port = server->port();
        const test::TempFolder folder;
        auto module = std::make_shared<SampleCounter>(ModuleServer{"127.0.0.1", port, 5},
                                                      ModuleFolders{folder.path().string(), ""}, reads);
        CounterHandle handle(module);
        handle.subscribe("/dev1001/demods/0/sample");
        handle.start();
        ASSERT_TRUE(test::eventually([&] { return module->samples > 0; }));

        ::kill(server->pid(), SIGKILL);
        server->stop();
        server = std::make_unique<test::SimulatedDataServer>(
            std::vector<std::string>{"--port", std::to_string(port)});
        const uint64_t before = module->samples;
        EXPECT_TRUE(test::eventually([&] { return module->samples > before; }))
            << "no samples after the server came back";
        EXPECT_FALSE(handle.isFinished()) << "the module's thread ended with the connection";
        handle.stop();
    }
}

}  // namespace
}  // namespace kelvor
