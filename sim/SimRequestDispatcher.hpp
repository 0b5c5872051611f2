#pragma once

#include "sim/SimClientSession.hpp"
#include "sim/SimServerModel.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kelvor {

// Sends an event of a node to every session subscribed to it.
class SimEventRouter {
public:
    virtual ~SimEventRouter() = default;
    virtual void deliver(SimNode& node, const SimFrame& frame, bool stream) = 0;
};

// Answers the requests of the client protocol from the server's model.
class SimRequestDispatcher {
public:
    // Command codes of the asynchronous replies.
    static constexpr std::uint16_t asyncSubscribeCommand = 4;
    static constexpr std::uint16_t asyncUnsubscribeCommand = 5;
    static constexpr std::uint16_t asyncGetCommand = 6;
    static constexpr std::uint32_t treeAdded = 1;
    static constexpr std::uint32_t treeRemoved = 0;

    SimRequestDispatcher(SimServerModel& model, SimEventRouter& router, bool legacyServer);

    // Raises SimProtocolError for a request it cannot read.
    void handle(SimClientSession& session, const SimRequest& request);

    // Sends the events that tell subscribers about changed nodes.
    void publish(const std::vector<SimNode*>& changed);
    // Tells subscribers of the tree-changed node that a device's branch appeared or went.
    void publishTreeChange(const std::string& name, std::uint32_t action);

    void subscribe(SimClientSession& session, SimNode& node);
    void unsubscribe(SimClientSession& session, SimNode& node);

    // The "not found" answers given so far and their paths, each once: a client that asks for nodes the
    // instrument lacks shows here. The paths kept are limited, so that a client asking for ever new ones
    // cannot grow the record without end.
    struct NotFoundRecord {
        std::uint64_t answers = 0;
        std::set<std::string> paths;
    };
    static constexpr std::size_t maxNotFoundPaths = 4096;
    const NotFoundRecord& notFoundAnswers() const { return notFound_; }

private:
    void list(SimClientSession& session, const SimRequest& request);
    void get(SimClientSession& session, const SimRequest& request);
    void getAsEvents(SimClientSession& session, const SimRequest& request);
    void set(SimClientSession& session, const SimRequest& request);
    // Streams what fell due before a write with the settings before it; returns the moment of the write.
    std::chrono::steady_clock::time_point catchUpStreams(const std::vector<SimNode*>& written);
    void subscription(SimClientSession& session, const SimRequest& request, bool on);
    void deviceConnection(SimClientSession& session, const SimRequest& request, bool connect);
    void asyncRequest(SimClientSession& session, const SimRequest& request);
    void vectorBlock(SimClientSession& session, const SimRequest& request);
    void vectorStatus(SimClientSession& session, const SimRequest& request);

    // Events carrying a node's present value (settings, samples, waves, vectors).
    std::vector<SimFrame> valueEvents(SimNode& node);
    SimFrame treeChangeEvent(const SimNode& node, std::uint32_t action, const std::string& name);
    void replyError(SimClientSession& session, std::uint16_t reference, std::uint16_t code);
    void replyEmpty(SimClientSession& session, std::uint16_t type, std::uint16_t reference);
    void replyNotFound(SimClientSession& session, const SimRequest& request);
    void recordNotFound(const std::string& path);

    SimServerModel& model_;
    SimEventRouter& router_;
    bool legacy_;
    SimNode asyncReplies_;  // the path asynchronous replies arrive on; not a node of the tree
    NotFoundRecord notFound_;  // the I/O thread's alone, like every request
};

}  // namespace kelvor
