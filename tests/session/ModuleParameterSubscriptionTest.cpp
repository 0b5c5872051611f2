/*
 * Binds a page element to one parameter of a device settings module and follows values in both
 * directions. A write goes through the path table to the module found in the session's container,
 * and an update pass brings the module's value back to the subscribed follower. Both tests build
 * in the same order: server, session, table bound to the page, module registered and started, then
 * the follower subscribed. They end with the cases where the module has stopped or refuses the
 * value.
 */
#include "model/SubscriberBase.hpp"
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

class TextFollower : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    // The notification names just the path, so the text is read from the page's table at this
    // moment. One notification adds one entry, even when the value is unchanged.
    void handleChange(const std::string& path) override { seen.push_back(page().paths.getString(path)); }
    std::vector<std::string> seen;
};

// A page element bound to a parameter of the session's device settings module: it reads and writes the
// module through the session's module container.
TEST(ModuleParameterSubscription, AnElementFollowsAndWritesAParameterOfARunningModule) {
    // The module connects to the session's data server when it is made.
    test::SimulatedDataServer server;
    test::RootSession session(server.port());
    HTMLPathSubscriptionImpl table(OptionalService<DAQConnection>(&session.connection), {},
                                   OptionalService<ModuleDirectory>(&session.modules));
    SessionContext context = session.standIns.bind(table, &session.connection);
    const std::string path = "/module/0/deviceSettings/command";
    const auto accessor = std::make_shared<ModuleAccessorBase>(session.modules, &session.sink, session.connection,
                                                               "/module/0/deviceSettings");
    session.modules.registerModule(accessor);
    accessor->start();

    const auto follower = std::make_shared<TextFollower>(context.page, "string");
    follower->addPath(path);
    follower->subscribe();
    ASSERT_TRUE(follower->isSubscribed());
    table.update(session.pollTree);
    // Subscribing and one update pass together tell the follower once, not once for each step.
    ASSERT_EQ(follower->seen.size(), 1u);

    table.set(path, std::string("read_none"));
    // Reads the value from the module itself, so the check does not depend on what the table
    // holds. The keys of this tree are relative to the module: "/command", not the full path.
    DAQNodeTree module;
    accessor->get(path, module);
    ASSERT_NE(module.find("/command"), module.end());
    table.update(session.pollTree);
    EXPECT_EQ(follower->seen.back(), "read_none");

    // A stopped module leaves the container in the next pass; the element's handler keeps it.
    accessor->stop();
    // The module does not have to be stopped when stop() returns, so the test polls for up to ten
    // seconds. Reaching the limit ends the loop without a failure of its own.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accessor->stopped() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    table.update(session.pollTree);
    EXPECT_EQ(session.modules.find("/module/0/deviceSettings"), nullptr);
    // The container no longer finds the module here, so this write and the read after it depend on
    // the accessor the handler kept.
    table.set(path, std::string("load_none"));
    EXPECT_EQ(table.getString(path), "load_none");
}

// A text written to an integer parameter: the module refuses it, the page is told why, and the element
// keeps the module's value.
TEST(ModuleParameterSubscription, ARefusedWriteIsToldWithTheModulesReason) {
    test::SimulatedDataServer server;
    test::RootSession session(server.port());
    // Declared before the table, because the table's message callback holds a reference to it.
    std::vector<std::string> told;
    HTMLPathSubscriptionImpl table(OptionalService<DAQConnection>(&session.connection),
                                   [&told](const std::string& message) { told.push_back(message); },
                                   OptionalService<ModuleDirectory>(&session.modules));
    SessionContext context = session.standIns.bind(table, &session.connection);
    const std::string path = "/module/0/deviceSettings/throwonerror";
    const auto accessor = std::make_shared<ModuleAccessorBase>(session.modules, &session.sink, session.connection,
                                                               "/module/0/deviceSettings");
    session.modules.registerModule(accessor);
    accessor->start();
    const auto follower = std::make_shared<TextFollower>(context.page, "string");
    follower->addPath(path);
    follower->subscribe();
    table.update(session.pollTree);
    ASSERT_FALSE(follower->seen.empty());
    // Taken from the module's first report instead of a fixed text, so the test does not depend on
    // the parameter's initial value.
    const std::string before = follower->seen.back();

    table.set(path, std::string("ON"));
    EXPECT_EQ(told, std::vector<std::string>{"The module refused the new value of deviceSettings/throwonerror: Path "
                                             "deviceSettings/throwonerror is not a string parameter."});
    table.update(session.pollTree);
    EXPECT_EQ(follower->seen.back(), before) << "the element is told the value it had, not the refused text";
    accessor->stop();
}

}  // namespace
}  // namespace kelvor
