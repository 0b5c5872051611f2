#pragma once

#include "sim/SimClientSession.hpp"
#include "sim/SimFaults.hpp"
#include "sim/SimRequestDispatcher.hpp"
#include "sim/SimServerModel.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

struct SimServerSettings {
    std::vector<std::uint16_t> ports;               // 0 picks a free port
    std::optional<std::filesystem::path> portFile;  // receives the first bound port
    std::string helloLine;
    bool legacy = false;
    std::chrono::milliseconds streamInterval{10};
};

// The data-server side: accepts clients on 127.0.0.1, answers their requests through the dispatcher and
// streams the instruments' data to subscribers on a timer. Runs on one I/O context.
class SimDataServer : public SimSessionHost, public SimEventRouter {
public:
    SimDataServer(boost::asio::io_context& io, SimServerSettings settings,
                  std::unique_ptr<SimServerModel> model);
    ~SimDataServer() override;

    // Binds the ports (raises boost::system::system_error when one is taken), writes the port file and
    // starts accepting and streaming.
    void start();
    void stop();
    const std::vector<std::uint16_t>& boundPorts() const { return boundPorts_; }

    SimServerModel& model() { return *model_; }
    SimRequestDispatcher& dispatcher() { return dispatcher_; }
    // The newest client that is still connected, or null.
    std::shared_ptr<SimClientSession> newestSession();
    // Every client connected now, oldest first.
    const std::vector<std::shared_ptr<SimClientSession>>& sessions() const { return sessions_; }
    // The client accepted last, connected or not, or null.
    std::shared_ptr<SimClientSession> lastAccepted() { return lastAccepted_; }
    // Faults armed while no client is connected: the next client accepted takes them.
    SimFaults& pendingFaults() { return pendingFaults_; }
    std::uint64_t sessionsAccepted() const { return nextSessionId_ - 1; }

    void handleRequest(SimClientSession& session, const SimRequest& request) override;
    void sessionClosed(SimClientSession& session) override;
    void deliver(SimNode& node, const SimFrame& frame, bool stream) override;

private:
    void accept(boost::asio::ip::tcp::acceptor& acceptor);
    void scheduleStreaming();
    void streamTurn();

    boost::asio::io_context& io_;
    SimServerSettings settings_;
    std::unique_ptr<SimServerModel> model_;
    SimRequestDispatcher dispatcher_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::vector<std::uint16_t> boundPorts_;
    boost::asio::steady_timer streamTimer_;
    std::vector<std::shared_ptr<SimClientSession>> sessions_;
    std::shared_ptr<SimClientSession> lastAccepted_;
    SimFaults pendingFaults_;
    std::uint64_t nextSessionId_ = 1;
    bool running_ = false;
};

// Writes text to a file so that a reader never sees it half written (a temporary file renamed into place).
void writeFileAtomically(const std::filesystem::path& file, const std::string& text);

}  // namespace kelvor
