/*
 * Runs a sweep on the simulated server, with the module's settings written through session paths
 * as a page would write them. Controls subscribe to paths below the module's prefix and their
 * values are set as text; the accessor then gets its input node, executes, and is polled until it
 * finishes. The result is read back twice, as a changed path and as a wave in the accessor's node
 * tree. The fixture's `start` is not called, since no page root takes part.
 */
#include "model/SubscriberBase.hpp"
#include "node/Data.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RootSessionFixture.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvor {
namespace {

class SweepControl : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    void handleChange(const std::string& /*path*/) override {}
};

// A page drives the sweep module through its "/module/.../sweep/..." paths, as the sweeper figure will.
TEST(SweepModuleSession, PathsOfTheSessionConfigureRunAndReadASweep) {
    test::SimulatedDataServer server;
    test::RootSession session(server.port());
    // The fixture's own subscription knows only the connection; this one also gets the module
    // directory, so that "/module/" paths lead to the registered accessor.
    HTMLPathSubscriptionImpl table(OptionalService<DAQConnection>(&session.connection), {},
                                   OptionalService<ModuleDirectory>(&session.modules));
    SessionContext context = session.standIns.bind(table, &session.connection);
    const std::string module = "/module/0/sweep";
    const auto accessor =
        std::make_shared<ModuleAccessorBase>(session.modules, &session.sink, session.connection, module);
    session.modules.registerModule(accessor);
    accessor->start();

    const struct {
        const char* name;
        const char* type;
        const char* value;
    } controls[] = {
        {"device", "string", "dev1001"}, {"start", "double", "20000"},  {"stop", "double", "40000"},
        {"samplecount", "int", "7"},     {"scan", "int", "1"},          {"xmapping", "int", "1"},
    };
    std::vector<std::shared_ptr<SweepControl>> bound;
    for (const auto& control : controls) {
        SCOPED_TRACE(control.name);
        const std::string path = module + "/" + control.name;
        auto subscriber = std::make_shared<SweepControl>(context.page, control.type);
        subscriber->addPath(path);
        subscriber->subscribe();
        ASSERT_TRUE(subscriber->isSubscribed());
        table.set(path, std::string(control.value));
        bound.push_back(subscriber);
    }
    // The value was set as the text "40000", so this shows that it arrived as a number.
    EXPECT_DOUBLE_EQ(table.getDouble(module + "/stop"), 40000.0);
    accessor->subscribe("/dev1001/demods/0/sample");
    accessor->execute();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a stuck sweep from hanging the test; the assertion after the loop tells
    // whether it finished or ran out of time.
    while (!accessor->finished() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(accessor->finished());
    std::vector<std::string> changed;
    accessor->read(changed);
    // Changed paths carry the module's prefix, while the node tree is keyed by the plain device
    // path.
    EXPECT_NE(std::find(changed.begin(), changed.end(), module + "/dev1001/demods/0/sample"), changed.end());
    const auto found = accessor->getNodeTree().find("/dev1001/demods/0/sample");
    ASSERT_NE(found, accessor->getNodeTree().end());
    const auto& wave = static_cast<qoData<CoreSweeperWave>&>(*found->second).chunks.back()->data.back();
    EXPECT_EQ(wave.samplecount, 7u);
    EXPECT_EQ(wave.sweepmode, 1);
    EXPECT_NEAR(wave.getSignal("grid").back(), 40000.0, 1e-6);
    accessor->stop();
}

}  // namespace
}  // namespace kelvor
