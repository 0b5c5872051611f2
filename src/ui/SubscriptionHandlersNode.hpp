#pragma once

#include "ui/HandlerValueKinds.hpp"
#include "ui/SubscriptionHandlerPolled.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvor {

class DAQConnection;
// Tells the user of a session that something they asked for did not happen.
using UserMessageSink = std::function<void(const std::string& message)>;

// Instrument node paths: writes go to the data server; subscribers learn the value when the instrument
// reports the node in the polled data (its time stamp advances), not from the write itself.
class SubscriptionHandlerNodeBase : public SubscriptionHandlerPolledBase {
public:
    // Subscribes the node at the data server and asks for its current value.
    SubscriptionHandlerNodeBase(std::string handlerPath, DAQConnection& daqConnection,
                                UserMessageSink userMessages);
    // Unsubscribes the node while the connection is up.
    ~SubscriptionHandlerNodeBase() override;

    void update(DAQNodeTree& tree, const std::string& notifyPath) override {
        updateFrom(tree, path, notifyPath);
    }

protected:
    // The write of the kind, done by writeOwn; it raises what the data server raises.
    template <class Value, class Send>
    void writeNode(Value& value, const Value& newValue, bool initial, const char* operation, Send send);

    DAQConnection& connection;
    UserMessageSink tellUser;

private:
    void reportRefusedWrite(const char* operation, const std::string& reason);
};

namespace detail {

template <class Value>
class NodeValueFamily : public SubscriptionHandlerNodeBase {
public:
    using SubscriptionHandlerNodeBase::SubscriptionHandlerNodeBase;

protected:
    Value value{};
};

class NodeDoubleFamily : public NodeValueFamily<double> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(double newValue, bool initial);
};

class NodeIntFamily : public NodeValueFamily<int64_t> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(int64_t newValue, bool initial);
};

class NodeStringFamily : public NodeValueFamily<std::string> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(const std::string& newValue, bool initial);
};

class NodeVectorFamily : public NodeValueFamily<std::string> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(const std::string& newValue, bool initial);
};

}  // namespace detail

class SubscriptionHandlerNodeDouble final : public detail::DoubleValueKind<detail::NodeDoubleFamily> {
public:
    using DoubleValueKind::DoubleValueKind;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

class SubscriptionHandlerNodeInt final : public detail::IntValueKind<detail::NodeIntFamily> {
public:
    using IntValueKind::IntValueKind;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

class SubscriptionHandlerNodeString final : public detail::StringValueKind<detail::NodeStringFamily> {
public:
    using StringValueKind::StringValueKind;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

// The text holds the raw bytes of the vector; numbers are not written, only told back unchanged.
class SubscriptionHandlerNodeVector final : public detail::StringValueKind<detail::NodeVectorFamily> {
public:
    using StringValueKind::StringValueKind;

    void setInt(int64_t newValue, bool initial) override;
    void setDouble(double newValue, bool initial) override;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

}  // namespace kelvor
