#pragma once

#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// The parts of a session that the object model needs: a context with a path subscription and an id map.
struct UiTestSession {
    explicit UiTestSession(DAQConnection* connection = nullptr)
        : subscription(connection, [this](const std::string& message) { userMessages.push_back(message); }) {
        context.pathSubscription = &subscription;
        context.idMap = &ids;
    }
    UiTestSession(const UiTestSession&) = delete;
    UiTestSession& operator=(const UiTestSession&) = delete;

    // One update pass, as an update request of the browser runs it.
    void pass() { subscription.update(tree); }

    SessionContext context;
    HTMLPathSubscriptionImpl subscription;
    HTMLIdMap ids;
    DAQNodeTree tree;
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
