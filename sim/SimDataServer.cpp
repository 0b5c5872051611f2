/*
 * Runs the TCP side of the simulator: start binds the listeners, each listener turns connections
 * into sessions, and a repeating timer produces instrument data. Requests travel from a session
 * through handleRequest to the dispatcher, while samples come back through deliver to the sessions
 * subscribed to their node. The handlers share sessions_ and running_ without a lock, so they must
 * run on one thread. Clearing running_ ends both the accept loops and the timer loop.
 */
#include "sim/SimDataServer.hpp"

#include "base/Logging.hpp"

#include <algorithm>
#include <fstream>

namespace kelvor {

namespace asio = boost::asio;

void writeFileAtomically(const std::filesystem::path& file, const std::string& text) {
    // The temporary sits beside its target because a rename cannot cross file systems. The block
    // below closes the stream, and so flushes it, before the file takes its final name.
    const auto temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text << "\n";
        if (!out) {
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    std::filesystem::rename(temporary, file);
}

SimDataServer::SimDataServer(asio::io_context& io, SimServerSettings settings,
                             std::unique_ptr<SimServerModel> model)
    : io_(io),
      settings_(std::move(settings)),
      model_(std::move(model)),
      dispatcher_(*model_, *this, settings_.legacy),
      streamTimer_(io) {}

SimDataServer::~SimDataServer() {
    stop();
}

void SimDataServer::start() {
    const auto loopback = asio::ip::make_address_v4("127.0.0.1");
    for (std::uint16_t port : settings_.ports) {
        // Accept handlers keep a reference to their acceptor, so each one lives on the heap and
        // stays put when the vector grows.
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_);
        const asio::ip::tcp::endpoint endpoint(loopback, port);
        acceptor->open(endpoint.protocol());
        acceptor->set_option(asio::socket_base::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen();
        // Asking the socket yields the real number when the configured port is 0.
        boundPorts_.push_back(acceptor->local_endpoint().port());
        acceptors_.push_back(std::move(acceptor));
    }
    running_ = true;
    for (auto& acceptor : acceptors_) {
        accept(*acceptor);
    }
    scheduleStreaming();
    if (settings_.portFile && !boundPorts_.empty()) {
        writeFileAtomically(*settings_.portFile, std::to_string(boundPorts_.front()));
    }
}

void SimDataServer::stop() {
    if (!running_) {
        return;
    }
    // Cleared before anything is closed, so that handlers completing because of the close do not
    // arm themselves again.
    running_ = false;
    boost::system::error_code ignored;
    for (auto& acceptor : acceptors_) {
        acceptor->close(ignored);
    }
    streamTimer_.cancel();
    // Iterates over a copy because sessionClosed erases from sessions_.
    for (auto& session : std::vector(sessions_)) {
        session->close("");
    }
}

void SimDataServer::accept(asio::ip::tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](const boost::system::error_code& error,
                                            asio::ip::tcp::socket socket) {
        if (!running_) {
            return;
        }
        if (!error) {
            // The exchange hands the armed faults to this client and leaves an empty set, so the
            // client after it starts without them. Ids count from 1, which lets sessionsAccepted
            // return nextSessionId_ - 1.
            auto session =
                std::make_shared<SimClientSession>(std::move(socket), nextSessionId_++, settings_.helloLine,
                                                   *this, std::exchange(pendingFaults_, {}));
            sessions_.push_back(session);
            lastAccepted_ = session;
            session->start();
        } else {
            QO_LOG(logging::warning) << "Accepting a client failed: " << error.message();
        }
        accept(acceptor);
    });
}

std::shared_ptr<SimClientSession> SimDataServer::newestSession() {
    return sessions_.empty() ? nullptr : sessions_.back();
}

void SimDataServer::handleRequest(SimClientSession& session, const SimRequest& request) {
    dispatcher_.handle(session, request);
}

void SimDataServer::sessionClosed(SimClientSession& session) {
    // Works on a copied list so that unsubscribing may change the session's own. The erase comes
    // last because it may release the session.
    for (SimNode* node : std::vector(session.subscriptions().begin(), session.subscriptions().end())) {
        dispatcher_.unsubscribe(session, *node);
    }
    std::erase_if(sessions_, [&](const auto& held) { return held.get() == &session; });
}

void SimDataServer::deliver(SimNode& node, const SimFrame& frame, bool stream) {
    for (const auto& session : std::vector(sessions_)) {
        if (session->subscriptions().count(&node) != 0) {
            session->event(node, frame, stream);
        }
    }
}

void SimDataServer::scheduleStreaming() {
    // The interval counts from the end of the previous turn, so turns never overlap.
    streamTimer_.expires_after(settings_.streamInterval);
    streamTimer_.async_wait([this](const boost::system::error_code& error) {
        if (!error && running_) {
            streamTurn();
            scheduleStreaming();
        }
    });
}

void SimDataServer::streamTurn() {
    // One clock reading serves all instruments, and their ticks follow real time even when the
    // timer fires late.
    const auto now = std::chrono::steady_clock::now();
    for (auto& instrument : model_->instruments()) {
        if (!instrument->connected() || model_->dropped(*instrument)) {
            continue;
        }
        const std::uint64_t ticks = instrument->ticks(now);
        dispatcher_.publish(instrument->streamTurn(ticks, [this](SimNode& node, const SimFrame& frame) {
            deliver(node, frame, true);
        }));
        dispatcher_.publish(instrument->controlTurn(ticks, [this](SimNode& node, const SimFrame& frame) {
            deliver(node, frame, true);
        }));
        dispatcher_.publish(instrument->statusTurn(ticks));
        dispatcher_.publish(instrument->streams().takeChangedSettings());
    }
}

}  // namespace kelvor
