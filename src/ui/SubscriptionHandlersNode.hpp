#pragma once

#include "ui/HandlerValueKinds.hpp"
#include "ui/SubscriptionHandlerPolled.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvor {

class DAQConnection;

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

    // A write of the page, sent in its control's format ("double", "int", "bool", "string"; any other
    // sends nothing) whatever kind the handler keeps. A text that does not read in the format, or a write
    // the instrument refuses, leaves the handler's value: its subscribers show it again, and the node's
    // value is asked for. A refusal is told to the user.
    void setFromPage(const std::string& text, const std::string& format);

protected:
    // The write of the kind, done by writeOwn; it raises what the data server raises.
    template <class Value, class Send>
    void writeNode(Value& value, const Value& newValue, bool initial, const char* operation, Send send);

    // Takes a text the instrument accepted from the page into the handler's value; a text that does not
    // read in the handler's kind leaves the value to the next poll.
    virtual void keepAccepted(const std::string& text) = 0;

    DAQConnection& connection;
    UserMessageSink tellUser;

private:
    template <class Send>
    void sendFromPage(const char* operation, const std::string& text, Send send);
    // Subscribers show the value the handler holds, when the instrument reported or took one, and the
    // instrument's own answer follows with a later poll.
    void showKeptValue();
    void reportRefusedWrite(const char* operation, const std::string& reason);

    // The instrument took a value of the page, which the handler holds.
    bool holdsAcceptedValue_ = false;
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
    void keepAccepted(const std::string& text) override;
};

class NodeIntFamily : public NodeValueFamily<int64_t> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(int64_t newValue, bool initial);
    void keepAccepted(const std::string& text) override;
};

class NodeStringFamily : public NodeValueFamily<std::string> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(const std::string& newValue, bool initial);
    void keepAccepted(const std::string& text) override;
};

class NodeVectorFamily : public NodeValueFamily<std::string> {
public:
    using NodeValueFamily::NodeValueFamily;

protected:
    void writeOwn(const std::string& newValue, bool initial);
    void keepAccepted(const std::string& text) override;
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
