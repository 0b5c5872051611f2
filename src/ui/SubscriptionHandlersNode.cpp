/*
 * Connects handlers to instrument nodes: the constructor subscribes the path, polled nodes come in
 * through refresh, and writes go out over the connection. Writes take one of two ways. The typed
 * setters pass through writeOwn to writeNode, which stores the value first and takes it back on
 * refusal; setFromPage parses text, sends it by its format and stores it only after the send
 * succeeded. Both report a refusal to the user and mark the handler, if it has a value to show, so
 * that the next update pass tells the subscribers.
 */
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
#include "ui/HandlerValueText.hpp"

#include <boost/lexical_cast.hpp>

namespace kelvor {

// The counter starts at 1, so a new handler is unmarked and tells nothing until a node with data
// arrives or something marks it. A failed request is only logged, and the handler exists all the
// same.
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

// The exception has to be caught here, because one that leaves a destructor ends the program.
SubscriptionHandlerNodeBase::~SubscriptionHandlerNodeBase() {
    // Also without a connection: the connection then forgets the path instead of restoring it.
    try {
        connection.unsubscribe(path);
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Ignored error during unsubscribing of node " << path;
    }
    QO_LOG(logging::debug) << "Unsubscribing path " << path;
}

// Shared write path of the value kinds; send makes the one connection call that differs between
// them. An initial write never calls send: the first one seeds the value and asks the instrument
// for its own, and later ones only mark the handler.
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
    // An accepted write sets no mark, so the subscribers hear of it when a poll brings a new time
    // stamp. With 5 held and 9 refused, 5 is restored and marked, since the time stamp alone may
    // give no reason to tell it.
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

// The format picks the connection call, whatever the handler's own kind; an unknown format does
// nothing. Text is converted before anything is sent, so "1.5" as an int never reaches the
// instrument and the kept value is shown instead.
void SubscriptionHandlerNodeBase::setFromPage(const std::string& text, const std::string& format) {
    try {
        if (format == "double") {
            const double number = boost::lexical_cast<double>(text);
            sendFromPage("setDouble", text, [&] { connection.setDouble(path, number); });
        } else if (format == "int" || format == "bool") {
            // The cast to bool takes digits, not words: "1" is sent as 1, while "true" ends in the
            // catch below.
            const int64_t number = format == "int" ? boost::lexical_cast<int64_t>(text)
                                                   : int64_t{boost::lexical_cast<bool>(text)};
            sendFromPage("setInt", text, [&] { connection.setInt(path, number); });
        } else if (format == "string") {
            sendFromPage("setByte", text, [&] {
                connection.setByte(path, std::vector<unsigned char>(text.begin(), text.end()));
            });
        }
    } catch (const boost::bad_lexical_cast&) {
        QO_LOG(logging::warning) << "Warning: Bad lexical cast for element '" << text << "'.";
        showKeptValue();
    }
}

// Unlike writeNode, this has nothing to restore on refusal, because the handler's value is touched
// only after send has returned.
template <class Send>
void SubscriptionHandlerNodeBase::sendFromPage(const char* operation, const std::string& text, Send send) {
    try {
        send();
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning) << "Could not set value on device path '" << path << "'.";
        reportRefusedWrite(operation, error.getMessage());
        showKeptValue();
        return;
    }
    keepAccepted(text);
    holdsAcceptedValue_ = true;
}

void SubscriptionHandlerNodeBase::showKeptValue() {
    // Marks only when a value came from a poll, an initial write or an accepted page write;
    // otherwise the subscribers would be told a value that nobody supplied. The request below is
    // made in either case.
    if (lastTimestamp != 0 || initialised || holdsAcceptedValue_) {
        markSeen();
    }
    try {
        connection.requestValueAsync(path);
    } catch (const QOAPIException&) {
        QO_LOG(logging::debug) << "Could not ask for the value of node " << path;
    }
}

void SubscriptionHandlerNodeBase::reportRefusedWrite(const char* operation, const std::string& reason) {
    // The sink may be empty, in which case the refusal is only in the log.
    if (tellUser) {
        tellUser(refusedWriteMessage(path, operation, reason));
    }
}

namespace detail {
namespace {

// A text that does not read in the handler's kind leaves the value to the next poll.
template <class Value>
void keepReadable(Value& value, const std::string& text, Value (*parse)(const std::string&)) {
    // The assignment comes after the parse, so a failed parse leaves the old value whole. An int
    // handler that gets "2.5" through the double format keeps what it had.
    try {
        value = parse(text);
    } catch (const boost::bad_lexical_cast&) {
        // The poll brings the node's value.
    }
}

}  // namespace

void NodeDoubleFamily::writeOwn(double newValue, bool initial) {
    // Capturing by reference is enough, as writeNode calls the lambda before it returns.
    writeNode(value, newValue, initial, "setDouble", [&] { connection.setDouble(path, newValue); });
}

void NodeDoubleFamily::keepAccepted(const std::string& text) {
    keepReadable(value, text, parseDouble);
}

void NodeIntFamily::writeOwn(int64_t newValue, bool initial) {
    writeNode(value, newValue, initial, "setInt", [&] { connection.setInt(path, newValue); });
}

void NodeIntFamily::keepAccepted(const std::string& text) {
    keepReadable(value, text, parseInt);
}

void NodeStringFamily::writeOwn(const std::string& newValue, bool initial) {
    writeNode(value, newValue, initial, "setByte", [&] {
        // The bytes are copied by length, so zero bytes inside the text are kept and no terminator
        // is added.
        connection.setByte(path, std::vector<unsigned char>(newValue.begin(), newValue.end()));
    });
}

void NodeStringFamily::keepAccepted(const std::string& text) {
    value = text;
}

void NodeVectorFamily::writeOwn(const std::string& newValue, bool initial) {
    writeNode(value, newValue, initial, "vectorWrite", [&] {
        // The elements are single bytes, so the string's size is also the element count.
        connection.vectorWrite(path, newValue.data(), QO_VECTOR_ELEMENT_TYPE_UINT8, newValue.size());
        connection.requestValueAsync(path);
    });
}

void NodeVectorFamily::keepAccepted(const std::string& text) {
    value = text;
}

}  // namespace detail

void SubscriptionHandlerNodeDouble::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* doubles = dynamic_cast<const qoData<CoreDouble>*>(node.get())) {
        value = doubles->getLastValue().value;
    } else if (const auto* integers = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
        QO_LOG(logging::warning) << "Data type mismatch on path " << path << " (expected double).";
        // Integers beyond 2 to the power of 53 may be rounded here, as a double cannot hold each
        // of them.
        value = static_cast<double>(integers->getLastValue().value);
    }
}

void SubscriptionHandlerNodeInt::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* integers = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
        value = integers->getLastValue().value;
    } else if (const auto* dio = dynamic_cast<const qoData<qoDioSample>*>(node.get())) {
        // A DIO sample has no single number of its own, so its bits serve as the integer value.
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

// A vector takes its input as text only. The number is dropped and the value stays, but the mark
// makes the next update tell it again, so a control can return to it.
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
    // Both the chunk list and the last chunk must hold something before back() may be called; a
    // node of another kind or without data leaves the value as it is.
    if (vectors == nullptr || vectors->empty() || vectors->lastDataChunk().data.empty()) {
        return;
    }
    const std::vector<uint8_t>& bytes = vectors->lastDataChunk().data.back().data;
    // Only the newest vector is kept, copied byte for byte, so the string may hold zero bytes and
    // need not be readable text.
    value.assign(bytes.begin(), bytes.end());
}

}  // namespace kelvor
