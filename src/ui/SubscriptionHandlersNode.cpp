#include "ui/SubscriptionHandlersNode.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"
#include "node/VectorData.hpp"

namespace kelvor {

SubscriptionHandlerNodeBase::SubscriptionHandlerNodeBase(std::string handlerPath,
                                                         DAQConnection& daqConnection,
                                                         UserMessageSink userMessages)
    : SubscriptionHandlerPolledBase(std::move(handlerPath), 1),
      connection(daqConnection),
      tellUser(std::move(userMessages)) {
    try {
        connection.requestSubscribeAsync(path);
        connection.requestValueAsync(path);
    } catch (const QOAPIException&) {
        QO_LOG(logging::debug) << "Ignored error during subscribing of node " << path;
    }
}

SubscriptionHandlerNodeBase::~SubscriptionHandlerNodeBase() {
    if (!connection.isConnected()) {
        return;
    }
    try {
        connection.unsubscribe(path);
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Ignored error during unsubscribing of node " << path;
    }
    QO_LOG(logging::debug) << "Unsubscribing path " << path;
}

template <class Value, class Send>
void SubscriptionHandlerNodeBase::writeNode(Value& value, const Value& newValue, bool initial,
                                            const char* operation, Send send) {
    if (initial) {
        if (initialised) {
            markSeen();
            return;
        }
        value = newValue;
        connection.requestValueAsync(path);
        initialised = true;
        return;
    }
    Value previous = value;
    value = newValue;
    try {
        send();
    } catch (const QOAPIException& error) {
        // The instrument kept its value: so does the handler, and the control shows it again.
        QO_LOG(logging::warning) << "Ignored error during " << operation << " of node " << path;
        value = std::move(previous);
        markSeen();
        reportRefusedWrite(operation, error.getMessage());
    }
}

void SubscriptionHandlerNodeBase::reportRefusedWrite(const char* operation, const std::string& reason) {
    if (tellUser) {
        tellUser(refusedWriteMessage(path, operation, reason));
    }
}

namespace detail {

void NodeDoubleFamily::writeOwn(double newValue, bool initial) {
    writeNode(value, newValue, initial, "setDouble", [&] { connection.setDouble(path, newValue); });
}

void NodeIntFamily::writeOwn(int64_t newValue, bool initial) {
    writeNode(value, newValue, initial, "setInt", [&] { connection.setInt(path, newValue); });
}

void NodeStringFamily::writeOwn(const std::string& newValue, bool initial) {
    writeNode(value, newValue, initial, "setByte", [&] {
        connection.setByte(path, std::vector<unsigned char>(newValue.begin(), newValue.end()));
    });
}

void NodeVectorFamily::writeOwn(const std::string& newValue, bool initial) {
    writeNode(value, newValue, initial, "vectorWrite", [&] {
        connection.vectorWrite(path, newValue.data(), QO_VECTOR_ELEMENT_TYPE_UINT8, newValue.size());
        connection.requestValueAsync(path);
    });
}

}  // namespace detail

void SubscriptionHandlerNodeDouble::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* doubles = dynamic_cast<const qoData<CoreDouble>*>(node.get())) {
        value = doubles->getLastValue().value;
    } else if (const auto* integers = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
        QO_LOG(logging::warning) << "Data type mismatch on path " << path << " (expected double).";
        value = static_cast<double>(integers->getLastValue().value);
    }
}

void SubscriptionHandlerNodeInt::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* integers = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
        value = integers->getLastValue().value;
    } else if (const auto* dio = dynamic_cast<const qoData<qoDioSample>*>(node.get())) {
        value = static_cast<int64_t>(dio->getLastValue().bits);
    }
}

void SubscriptionHandlerNodeString::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* texts = dynamic_cast<const qoData<std::string>*>(node.get())) {
        value = texts->getLastValue();
    } else if (const auto* integers = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
        // A select holds its choice as text, also that of an integer node.
        value = std::to_string(integers->getLastValue().value);
    }
}

void SubscriptionHandlerNodeVector::setInt(int64_t /*value*/, bool /*initial*/) {
    QO_LOG(logging::warning) << "Ignored integer input on path " << path;
    markSeen();
}

void SubscriptionHandlerNodeVector::setDouble(double /*value*/, bool /*initial*/) {
    QO_LOG(logging::warning) << "Ignored double input on path " << path;
    markSeen();
}

void SubscriptionHandlerNodeVector::refresh(const boost::shared_ptr<qoNode>& node) {
    const auto* vectors = dynamic_cast<const qoData<CoreVectorData>*>(node.get());
    if (vectors == nullptr || vectors->empty() || vectors->lastDataChunk().data.empty()) {
        return;
    }
    const std::vector<uint8_t>& bytes = vectors->lastDataChunk().data.back().data;
    value.assign(bytes.begin(), bytes.end());
}

}  // namespace kelvor
