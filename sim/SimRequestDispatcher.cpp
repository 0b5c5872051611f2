/*
 * Answers client requests against the simulated server's node tree. handle picks a handler by
 * request type; the handler decodes the payload, looks up the nodes and queues replies that carry
 * the request's reference, while value changes go out as events through publish and the router. A
 * session's subscription set and each node's subscriber count are kept in step, since publish uses
 * the count to decide whether to encode anything. The legacy flag alters encodings and refuses the
 * sync request.
 */
#include "sim/SimRequestDispatcher.hpp"

#include "client/QOEvent.hpp"
#include "client/QOVectorData.hpp"
#include "sim/SimValueEncoding.hpp"

#include <cstring>
#include <set>

namespace kelvor {

namespace {

// get announces a count and then sends one frame per node, so kinds that may need several frames
// have to be told apart first.
bool singleMessageKind(SimNodeKind kind) {
    return kind != SimNodeKind::scopeWave && kind != SimNodeKind::vector;
}

}  // namespace

SimRequestDispatcher::SimRequestDispatcher(SimServerModel& model, SimEventRouter& router, bool legacyServer)
    : model_(model), router_(router), legacy_(legacyServer) {
    // Answers to asynchronous requests travel as events, and an event needs a node to belong to;
    // this member serves as that node and needs its path for the encoding.
    asyncReplies_.path = SimServerModel::asyncReplyPath;
}

void SimRequestDispatcher::handle(SimClientSession& session, const SimRequest& request) {
    switch (request.type) {
        case simtype::list:
            return list(session, request);
        case simtype::get:
            return get(session, request);
        case simtype::getAsEvent:
            return getAsEvents(session, request);
        case simtype::setInteger:
        case simtype::setDouble:
        case simtype::setBytes:
        // The Mode1 types share the handler of the plain ones: set looks only at whether the
        // payload is bytes, a double or an integer.
        case simtype::setIntegerMode1:
        case simtype::setDoubleMode1:
        case simtype::setBytesMode1:
            return set(session, request);
        case simtype::subscribe:
            return subscription(session, request, true);
        case simtype::unsubscribe:
            return subscription(session, request, false);
        case simtype::update:
            return replyEmpty(session, simtype::updateReply, request.reference);
        case simtype::connectDevice:
            return deviceConnection(session, request, true);
        case simtype::disconnectDevice:
            return deviceConnection(session, request, false);
        case simtype::sync:
            if (legacy_) {
                return replyError(session, request.reference, simresult::notSupported);
            }
            // Everything queued before the reply reaches the client before it: the synchronisation point.
            return replyEmpty(session, simtype::syncReply, request.reference);
        case simtype::asyncSubscribe:
        case simtype::asyncUnsubscribe:
        case simtype::asyncGetAsEvent:
            return asyncRequest(session, request);
        case simtype::vectorBlock:
            return vectorBlock(session, request);
        case simtype::vectorStatus:
            return vectorStatus(session, request);
        // Unlike a refused request, an unknown type raises an exception and queues no reply.
        default:
            throw SimProtocolError("unknown request type " + std::to_string(request.type));
    }
}

// A path that matches nothing gets no error from here; whatever text the model returns is sent,
// even if it is empty.
void SimRequestDispatcher::list(SimClientSession& session, const SimRequest& request) {
    SimPayloadReader payload(request.payload, request.size);
    const auto flags = payload.get<std::uint32_t>();
    const std::string text = model_.list(request.path, flags);
    session.reply(SimFrameBuilder(simtype::listReply, request.reference, text.size())
                      .putBytes(text.data(), text.size())
                      .finish());
}

// Collects every value before queueing anything. If one node of a wildcard path cannot be read,
// the client gets a single error reply instead of a count followed by too few values.
void SimRequestDispatcher::get(SimClientSession& session, const SimRequest& request) {
    if (model_.readFails(request.path)) {
        return replyError(session, request.reference, simresult::general);
    }
    const auto nodes = model_.resolve(request.path);
    if (nodes.empty()) {
        return replyNotFound(session, request);
    }
    std::vector<SimFrame> values;
    for (SimNode* node : nodes) {
        if (!isStreamKind(node->kind) && node->kind != SimNodeKind::vector) {
            values.push_back(encodeSettingValue(*node, request.reference, legacy_));
            continue;
        }
        SimulatedInstrument* owner = model_.instrumentOf(*node);
        auto frames = owner && singleMessageKind(node->kind)
                          ? owner->streams().currentValue(*node, request.reference,
                                                          owner->ticks(std::chrono::steady_clock::now()))
                          : std::vector<SimFrame>{};
        // This also catches a stream that has no current value and a stream node that belongs to
        // no instrument, since both leave frames empty.
        if (frames.size() != 1) {
            // Shots and vectors come in several messages: they are read as events.
            return replyError(session, request.reference, simresult::notSupported);
        }
        values.push_back(frames.front());
    }
    // The count has to come first: it tells the client how many value replies follow under the
    // same reference.
    session.reply(SimFrameBuilder(simtype::countReply, request.reference)
                      .put<std::uint32_t>(static_cast<std::uint32_t>(values.size()))
                      .finish());
    for (const auto& value : values) {
        session.reply(value);
    }
}

// Replies with the number of matched nodes, then sends their values as events to this session
// only. The count is not the number of events: a vector may take several frames, and a stream
// without a value sends none.
void SimRequestDispatcher::getAsEvents(SimClientSession& session, const SimRequest& request) {
    const auto nodes = model_.resolve(request.path);
    if (nodes.empty()) {
        return replyNotFound(session, request);
    }
    session.reply(SimFrameBuilder(simtype::countReply, request.reference)
                      .put<std::uint32_t>(static_cast<std::uint32_t>(nodes.size()))
                      .finish());
    for (SimNode* node : nodes) {
        for (const auto& frame : valueEvents(*node)) {
            session.event(*node, frame, false);
        }
    }
}

// Encodes a node's current value as event frames, for getAsEvents, asyncRequest and publish alike.
// The reference is 0 because an event answers no particular request. The result may be empty, for
// instance for a stream node without an instrument, so callers loop over it.
std::vector<SimFrame> SimRequestDispatcher::valueEvents(SimNode& node) {
    switch (node.kind) {
        case SimNodeKind::doubleValue:
        case SimNodeKind::integerValue:
        case SimNodeKind::bytesValue:
            return {encodeSettingValue(node, 0, legacy_)};
        case SimNodeKind::vector:
            return encodeVectorEvents(node);
        case SimNodeKind::treeChanged:
            // This node stores no last change to read back, so a read gets a removal with an empty
            // name.
            return {treeChangeEvent(node, treeRemoved, "")};
        default:
            if (SimulatedInstrument* owner = model_.instrumentOf(node)) {
                return owner->streams().currentValue(node, 0, owner->ticks(std::chrono::steady_clock::now()));
            }
            return {};
    }
}

// Writes one value to every node the path matches and reports partial success: with three matches
// of which one refuses, the reply counts 2 and echoes those two, and the refusal goes unreported.
// An error is sent only when no node took the value, and it carries the first refusal code met.
void SimRequestDispatcher::set(SimClientSession& session, const SimRequest& request) {
    SimPayloadReader payload(request.payload, request.size);
    SimSetValue value;
    const bool bytes = request.type == simtype::setBytes || request.type == simtype::setBytesMode1;
    if (bytes) {
        const auto length = payload.get<std::uint32_t>();
        const auto* data = payload.take(length);
        value = std::string(reinterpret_cast<const char*>(data), length);
    } else if (request.type == simtype::setDouble || request.type == simtype::setDoubleMode1) {
        value = payload.get<double>();
    } else {
        value = payload.get<std::int64_t>();
    }
    const auto nodes = model_.resolve(request.path);
    if (nodes.empty()) {
        return replyNotFound(session, request);
    }
    // Streams have to be brought up to this instant before any node changes, or samples from
    // before the write would be computed with the new settings. The same instant is then passed to
    // the model for the write.
    const auto at = catchUpStreams(nodes);
    std::vector<SimNode*> set, changed;
    std::uint16_t refusal = simresult::success;
    for (SimNode* node : nodes) {
        const auto code = model_.set(*node, value, changed, false, at);
        if (code == simresult::success) {
            set.push_back(node);
        } else if (refusal == simresult::success) {
            refusal = code;
        }
    }
    if (set.empty()) {
        return replyError(session, request.reference, refusal);
    }
    session.reply(SimFrameBuilder(simtype::setReply, request.reference)
                      .put<std::uint32_t>(static_cast<std::uint32_t>(set.size()))
                      .finish());
    // The echoes read the nodes after the write, so they show what was stored and not what was
    // sent.
    for (const SimNode* node : set) {
        SimFrameBuilder echo(simtype::value, request.reference);
        if (bytes) {
            // The written byte count comes back as an integer record after two bytes of padding.
            echo.put<std::uint16_t>(QO_VALUE_TYPE_INTEGER).put<std::uint32_t>(1).putString(node->path);
            echo.put<std::uint16_t>(0).put<std::uint64_t>(node->bytes.size());
        } else if (node->kind == SimNodeKind::integerValue) {
            echo.put<std::uint16_t>(QO_VALUE_TYPE_INTEGER).put<std::uint32_t>(1).putString(node->path);
            echo.put<std::int64_t>(node->integerValue);
        } else {
            echo.put<std::uint16_t>(QO_VALUE_TYPE_DOUBLE).put<std::uint32_t>(1).putString(node->path);
            echo.put<double>(node->doubleValue);
        }
        session.reply(echo.finish());
    }
    // Published after the replies, so a writer that also subscribes to the node has its answer
    // queued before the change event.
    publish(changed);
}

// Runs the streams of each connected instrument that owns a written node up to one common time,
// and returns that time. The set makes an instrument with several written nodes advance just once.
// Samples go straight to the router, while nodes changed during the turn are published like any
// other change.
std::chrono::steady_clock::time_point SimRequestDispatcher::catchUpStreams(const std::vector<SimNode*>& written) {
    std::set<SimulatedInstrument*> owners;
    for (const SimNode* node : written) {
        if (SimulatedInstrument* owner = model_.instrumentOf(*node); owner != nullptr && owner->connected()) {
            owners.insert(owner);
        }
    }
    // Taken once, before the loop, so that all the instruments stop at the same instant however
    // long their turns take.
    const auto at = std::chrono::steady_clock::now();
    for (SimulatedInstrument* owner : owners) {
        publish(owner->streamTurn(owner->ticks(at),
                                  [this](SimNode& node, const SimFrame& frame) { router_.deliver(node, frame, true); }));
    }
    return at;
}

void SimRequestDispatcher::subscription(SimClientSession& session, const SimRequest& request, bool on) {
    const auto nodes = model_.resolve(request.path);
    if (nodes.empty()) {
        return replyNotFound(session, request);
    }
    for (SimNode* node : nodes) {
        on ? subscribe(session, *node) : unsubscribe(session, *node);
    }
    replyEmpty(session, on ? simtype::subscribeReply : simtype::unsubscribeReply, request.reference);
}

// Counts a session once per node: a repeated subscribe finds the node already in the set and
// leaves the counter alone. Without that check, one unsubscribe could not bring the count back to
// 0.
void SimRequestDispatcher::subscribe(SimClientSession& session, SimNode& node) {
    if (session.subscriptions().insert(&node).second) {
        ++node.subscribers;
    }
}

void SimRequestDispatcher::unsubscribe(SimClientSession& session, SimNode& node) {
    // The order of the tests matters: the counter drops only if this session really held the
    // subscription, and the stream state is reset only when the last subscriber leaves.
    if (session.subscriptions().erase(&node) == 1 && --node.subscribers == 0) {
        if (SimulatedInstrument* owner = model_.instrumentOf(node)) {
            owner->streams().reset(node);
        }
    }
}

// Connects or disconnects a device and replies before it announces anything. The payload strings
// are read in wire order: the serial, then for a connect the interface and the parameters.
void SimRequestDispatcher::deviceConnection(SimClientSession& session, const SimRequest& request,
                                            bool connect) {
    SimPayloadReader payload(request.payload, request.size);
    const std::string serial = payload.getString();
    const std::string interface = connect ? payload.getString() : std::string();
    if (connect) {
        payload.getString();  // parameters: the simulator has none
    }
    const SimulatedInstrument* target = model_.instrument(serial);
    // Noted before the model acts, because comparing it with the state afterwards is the only way
    // to tell a real change from a repeated request.
    const bool wasConnected = target && target->connected();
    std::vector<SimNode*> changed;
    const auto code =
        connect ? model_.connectDevice(serial, interface, changed) : model_.disconnectDevice(serial, changed);
    if (code != simresult::success) {
        return replyError(session, request.reference, code);
    }
    replyEmpty(session, connect ? simtype::connectDeviceReply : simtype::disconnectDeviceReply,
               request.reference);
    // Connecting a device that is already connected still gets its reply but no tree change. The
    // target pointer is used without a null check here, so the model has to refuse a serial it
    // does not know.
    if (wasConnected != target->connected()) {
        publishTreeChange("/" + target->serial(), connect ? treeAdded : treeRemoved);
    }
    publish(changed);
}

// Sends no direct reply. The outcome goes out as an event record carrying the client's tag, by
// which the client matches it to the request; for a get, the values are queued ahead of that
// record. A path without matches runs none of the loops and ends in a notFound record with the
// same tag.
void SimRequestDispatcher::asyncRequest(SimClientSession& session, const SimRequest& request) {
    SimPayloadReader payload(request.payload, request.size);
    const auto tag = payload.get<std::uint32_t>();
    const auto nodes = model_.resolve(request.path);
    std::uint16_t command = asyncGetCommand;
    if (request.type == simtype::asyncSubscribe) {
        command = asyncSubscribeCommand;
        for (SimNode* node : nodes) {
            subscribe(session, *node);
        }
    } else if (request.type == simtype::asyncUnsubscribe) {
        command = asyncUnsubscribeCommand;
        for (SimNode* node : nodes) {
            unsubscribe(session, *node);
        }
    } else {
        for (SimNode* node : nodes) {
            for (const auto& frame : valueEvents(*node)) {
                session.event(*node, frame, false);
            }
        }
    }
    if (nodes.empty()) {
        recordNotFound(request.path);
    }
    const auto now = model_.now();
    // The second time is the first matched node's own timestamp; with no match, the current time
    // fills both fields.
    const QOAsyncReply record{now, nodes.empty() ? now : nodes.front()->timestamp, command,
                              nodes.empty() ? simresult::notFound : simresult::success, tag};
    session.event(asyncReplies_,
                  encodeSamples(0, QO_VALUE_TYPE_ASYNC_REPLY, asyncReplies_.path, &record, 1, sizeof record),
                  false);
}

// Takes one block of a vector upload. The assembler gathers blocks for the node; each accepted
// block is acknowledged, but only the one that completes the vector gives the node a new timestamp
// and publishes it.
void SimRequestDispatcher::vectorBlock(SimClientSession& session, const SimRequest& request) {
    SimPayloadReader payload(request.payload, request.size);
    SimVectorBlock block;
    block.totalElements = payload.get<std::uint64_t>();
    block.offset = payload.get<std::uint64_t>();
    block.elementCount = payload.get<std::uint32_t>();
    block.elementType = payload.get<std::uint8_t>();
    // The count is widened before the multiplication, so that where std::size_t has 64 bits a
    // large count cannot wrap the byte length.
    block.elements = payload.take(std::size_t{block.elementCount} * vectorElementSize(block.elementType));
    // A one-shot fault: the exchange clears the flag, so just the next block is refused and a
    // retry goes through.
    if (std::exchange(session.faults().refuseVector, false)) {
        return replyError(session, request.reference, simresult::commandFailed);
    }
    // Looks the path up directly instead of through resolve, because a block is meant for exactly
    // one node. The visibility check therefore has to be made here.
    SimNode* node = model_.tree().find(request.path);
    if (node == nullptr || !model_.visible(*node)) {
        return replyNotFound(session, request);
    }
    // Read-only takes precedence: a read-only integer node answers readOnly, a writable one
    // typeMismatch.
    if (node->kind != SimNodeKind::vector || !node->writable) {
        return replyError(session, request.reference,
                          node->writable ? simresult::typeMismatch : simresult::readOnly);
    }
    bool completed = false;
    const auto code = model_.vectorAssembler(*node).add(block, *node, completed);
    if (code != simresult::success) {
        return replyError(session, request.reference, code);
    }
    session.reply(
        SimFrameBuilder(simtype::vectorBlockReply, request.reference).put<std::uint16_t>(0).finish());
    if (completed) {
        // Stamped before publishing, so the subscribers' event and the instrument are given the
        // same time for the new vector.
        node->timestamp = model_.timestampFor(*node);
        publish({node});
        if (SimulatedInstrument* owner = model_.instrumentOf(*node); owner != nullptr) {
            // The instrument may change further nodes in response to the vector; those are
            // published after the vector itself.
            publish(owner->vectorWritten(*node, node->timestamp));
        }
    }
}

// A node of another kind has no upload state to report and is answered as not found, where
// vectorBlock would name the type or the access as the reason.
void SimRequestDispatcher::vectorStatus(SimClientSession& session, const SimRequest& request) {
    SimNode* node = model_.tree().find(request.path);
    if (node == nullptr || !model_.visible(*node) || node->kind != SimNodeKind::vector) {
        return replyNotFound(session, request);
    }
    session.reply(SimFrameBuilder(simtype::vectorStatusReply, request.reference)
                      .put<std::uint16_t>(0)
                      .put<std::uint16_t>(static_cast<std::uint16_t>(model_.vectorAssembler(*node).status()))
                      .finish());
}

// Skipping nodes without subscribers avoids encoding values, possibly large vectors, that nobody
// would receive.
void SimRequestDispatcher::publish(const std::vector<SimNode*>& changed) {
    for (SimNode* node : changed) {
        if (node->subscribers == 0) {
            continue;
        }
        for (const auto& frame : valueEvents(*node)) {
            router_.deliver(*node, frame, false);
        }
    }
}

void SimRequestDispatcher::publishTreeChange(const std::string& name, std::uint32_t action) {
    SimNode* node = model_.tree().find(SimServerModel::treeChangedPath);
    if (node != nullptr && node->subscribers > 0) {
        router_.deliver(*node, treeChangeEvent(*node, action, name), false);
    }
}

// Builds the event in the layout the client expects: the legacy record holds only the action and
// the name, the newer one starts with a timestamp.
SimFrame SimRequestDispatcher::treeChangeEvent(const SimNode& node, std::uint32_t action,
                                               const std::string& name) {
    if (legacy_) {
        QOTreeChangeOld record{action, {}};
        // Copying at most size - 1 characters into a zero-initialised record keeps the final zero
        // byte, so a longer name is cut but still terminated.
        std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
        return encodeSamples(0, QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD, node.path, &record, 1, sizeof record);
    }
    QOTreeChange record{model_.now(), action, {}};
    std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
    return encodeSamples(0, QO_VALUE_TYPE_TREE_CHANGE_DATA, node.path, &record, 1, sizeof record);
}

void SimRequestDispatcher::replyError(SimClientSession& session, std::uint16_t reference,
                                      std::uint16_t code) {
    session.reply(SimFrameBuilder(simtype::error, reference).put<std::uint16_t>(code).finish());
}

void SimRequestDispatcher::replyNotFound(SimClientSession& session, const SimRequest& request) {
    recordNotFound(request.path);
    replyError(session, request.reference, simresult::notFound);
}

// The counter goes on after the path collection is full, so answers tells how many lookups failed
// while the memory for paths stays bounded by maxNotFoundPaths.
void SimRequestDispatcher::recordNotFound(const std::string& path) {
    ++notFound_.answers;
    if (notFound_.paths.size() < maxNotFoundPaths) {
        notFound_.paths.insert(path);
    }
}

void SimRequestDispatcher::replyEmpty(SimClientSession& session, std::uint16_t type,
                                      std::uint16_t reference) {
    session.reply(SimFrameBuilder(type, reference).finish());
}

}  // namespace kelvor
