#pragma once

#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/LocalizeMap.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// Server settings with the default folders, for fixtures that read and write no file.
inline WebServerProperties defaultTestSettings() {
    return {"127.0.0.1", {8006}, true, false, "127.0.0.1", 8004, "", "", "", 0, 5};
}

// Stand-ins for the services a session context names, other than its path table: a device that is not
// detected, a connection that is never connected, server settings with the default folders. A test fills
// them as it needs (the device, the settings, the poll tree); rules and watchers are absent until a test
// gives them.
struct SessionStandIns {
    // The poll tree says what it was filled with, as a session's does.
    SessionStandIns() { tree.keepFilledPaths(); }

    // The context of these services and the path table; with a connection of the test's instead of the
    // unconnected one.
    SessionContext bind(HTMLPathSubscription& paths, DAQConnection* connection = nullptr) {
        return {{ids, paths, suids, texts, queue, rules, {settings, display}},
                {connection != nullptr ? *connection : unconnected, device, tree},
                {}};
    }

    HTMLIdMap ids;
    SuidSource suids;
    LocalizeMap texts;
    std::deque<std::shared_ptr<CmdParser>> queue;
    DAQConnection unconnected{"127.0.0.1", 1, QO_API_LEVEL_1};
    Device device;
    DAQNodeTree tree;
    WebServerProperties settings = defaultTestSettings();
    SessionDisplaySettings display;
    SessionRules rules;
};

// The parts of a session that the object model needs: the stand-ins and a path table of the session's kind.
struct UiTestSession : SessionStandIns {
    explicit UiTestSession(DAQConnection* connection = nullptr, ModuleDirectory* modules = nullptr)
        : subscription(
              OptionalService<DAQConnection>(connection),
              [this](const std::string& message) { userMessages.push_back(message); },
              OptionalService<ModuleDirectory>(modules)),
          context(bind(subscription, connection)) {}
    UiTestSession(const UiTestSession&) = delete;
    UiTestSession& operator=(const UiTestSession&) = delete;

    // One update pass, as an update request of the browser runs it.
    void pass() { subscription.update(tree); }

    HTMLPathSubscriptionImpl subscription;
    SessionContext context;
    std::vector<std::string> userMessages;
};

// An owner of change callbacks that records the path and the parameter's value at each call.
template <class Parameter>
struct RecordingOwner : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;

    void onChangeValue(const std::string& path) { calls.push_back({path, parameter->get()}); }

    struct Call {
        std::string path;
        typename Parameter::ValueType value;
        bool operator==(const Call&) const = default;
    };
    std::shared_ptr<Parameter> parameter;
    std::vector<Call> calls;
};

}  // namespace kelvor::test
