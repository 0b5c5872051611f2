/*
 * Checks which subscription handler class a path gets when the subscriber wants text but the
 * shipped signal properties give the node another type. The first test walks the node lists of
 * seven instrument identities, subscribes a text subscriber to a node, asks the session for a
 * handler and compares its dynamic class with the one expected for the node's kind. The second
 * follows one value through such a handler and reads it back as text. Both run on a fake
 * connection state, so no data server is needed.
 */
#include "UiTestSession.hpp"
#include "daq/DaqTestSupport.hpp"
#include "model/SignalProps.hpp"
#include "sim/DeviceFile.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/SubscriptionHandlersNode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <typeinfo>

namespace kelvor::test {
namespace {

// Stands in for a control that shows text. The value type comes from the constructor argument, so
// the class adds no behaviour.
class TextSubscriber : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    void handleChange(const std::string& /*path*/) override {}
};

// The handler a node of the simulated instrument calls for; null for kinds no control shows.
const std::type_info* expectedHandler(SimNodeKind kind) {
    // There is no default branch: a kind without a case falls through to the null below, and the
    // loop then skips its nodes unchecked. A new kind therefore needs a case here.
    switch (kind) {
        case SimNodeKind::doubleValue:
            return &typeid(SubscriptionHandlerNodeDouble);
        case SimNodeKind::integerValue:
        case SimNodeKind::dioSample:
            return &typeid(SubscriptionHandlerNodeInt);
        case SimNodeKind::bytesValue:
            return &typeid(SubscriptionHandlerNodeString);
        case SimNodeKind::demodSample:
        case SimNodeKind::auxinSample:
        case SimNodeKind::scopeWave:
        case SimNodeKind::pwaWave:
        case SimNodeKind::impedanceSample:
        case SimNodeKind::vector:
            return &typeid(SubscriptionHandlerNodeVector);
        case SimNodeKind::treeChanged:
            break;
    }
    return nullptr;
}

// Every node the simulator serves, subscribed first by a subscriber of text values (as a select is),
// gets the handler of the value type the shipped signal properties give it.
TEST(ShippedHandlerKinds, EverySimulatedNodeGetsTheHandlerOfItsType) {
    const std::filesystem::path devices = sourceDir() / "sim" / "devices";
    SignalProps rules(sourceDir() / "resources" / "qoSignalProps.xml");
    const std::vector<SimDeviceIdentity> identities = {{"dev1", "KX2LI", {"MF", "PID", "MOD"}},
                                                       {"dev2", "KX2IS", {}},
                                                       {"dev3", "KX2PLL", {}},
                                                       {"dev4", "JXRLI", {"PID", "BOX", "DIG"}},
                                                       {"dev5", "JXRAWG", {}},
                                                       {"dev6", "RQLI", {"BOX", "PID"}},
                                                       {"dev7", "RQIA", {}}};
    for (const SimDeviceIdentity& identity : identities) {
        SCOPED_TRACE(identity.deviceType);
        DAQConnection connection("localhost", 8005, QO_API_LEVEL_4, std::make_unique<FakeConnectionState>(),
                                 Clock());
        UiTestSession session(&connection);
        // The session gets a pointer to rules, so rules is declared outside the loop and outlives
        // the sessions.
        session.rules.signalProps = OptionalService<SignalProps>(&rules);
        const auto subscriber = std::make_shared<TextSubscriber>(session.context.page, "string");
        // The file is chosen by device family, not by type, while the identity itself is passed to
        // the reader.
        const SimDeviceDescription description =
            readDeviceFile(devices / (deviceFamilyOf(identity.deviceType) + ".txt"), identity);
        for (const SimNode& node : description.nodes) {
            const std::type_info* expected = expectedHandler(node.kind);
            if (expected == nullptr) {
                continue;
            }
            SCOPED_TRACE(node.path);
            subscriber->addPath(node.path);
            // The subscription must stand before createHandler, because the test is about a text
            // subscriber that came first.
            subscriber->subscribe();
            const auto handler = session.subscription.createHandler(node.path, "string");
            // ASSERT rather than EXPECT, since the handler is dereferenced next.
            ASSERT_NE(handler, nullptr);
            // typeid on the dereferenced object gives its dynamic class, whereas typeid(handler)
            // would only name the pointer type.
            const auto& made = *handler;
            EXPECT_EQ(typeid(made), *expected);
        }
    }
}

TEST(ShippedHandlerKinds, ATextSubscriberOfADoubleNodeReadsTheDoublesText) {
    SignalProps rules(sourceDir() / "resources" / "qoSignalProps.xml");
    DAQConnection connection("localhost", 8005, QO_API_LEVEL_4, std::make_unique<FakeConnectionState>(),
                             Clock());
    UiTestSession session(&connection);
    session.rules.signalProps = OptionalService<SignalProps>(&rules);
    const auto subscriber = std::make_shared<TextSubscriber>(session.context.page, "string");
    subscriber->addPath("/dev1/sigins/0/range");
    subscriber->subscribe();
    // 0.1 has no exact double, so the comparison below also fails if the text comes back with
    // extra digits.
    session.subscription.init("/dev1/sigins/0/range", std::string("0.1"));
    EXPECT_EQ(session.subscription.getString("/dev1/sigins/0/range"), "0.1");
}

}  // namespace
}  // namespace kelvor::test
