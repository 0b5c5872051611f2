#pragma once

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "http/Connection.hpp"
#include "http/ConnectionLimits.hpp"
#include "http/ConnectionManager.hpp"
#include "http/ServerSupport.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kelvor::http::server {

// The web server: listens on the first configured port and serves every connection on one I/O thread, the
// caller of run. Handler is the request handler (see basic_connection), built from the session time-out and
// the settings, with a stop that waits for its sessions.
template <class Handler>
class basic_server {
public:
    using connection = basic_connection<Handler>;
    using connection_manager = basic_connection_manager<connection>;

    // Listens at once. Throws QOSocketException when the port cannot be bound. Further arguments go to the
    // handler's constructor after the session time-out and the properties.
    template <class... HandlerSettings>
    explicit basic_server(const WebServerProperties& properties, const connection_limits& limits = {},
                          HandlerSettings&&... handler_settings)
        : acceptor_(bound_acceptor(io_context_, properties)),
          retry_timer_(io_context_),
          deadline_timer_(io_context_),
          limits_(limits),
          new_connection_(std::make_shared<connection>(io_context_, connection_manager_, handler_, limits_)),
          handler_(session_timeout_seconds, properties, std::forward<HandlerSettings>(handler_settings)...) {
        acceptor_.listen(boost::asio::socket_base::max_listen_connections);
        start_accept();
        start_deadline_timer();
    }

    basic_server(const basic_server&) = delete;
    basic_server& operator=(const basic_server&) = delete;

    ~basic_server() {
        stop();
        // Let the closed sockets finish their handlers, so that no connection outlives the server.
        io_context_.restart();
        io_context_.run_for(std::chrono::seconds(1));
        QO_LOG(logging::status) << "Server deconstruction end ##############################################";
    }

    // Runs the I/O loop on the calling thread until stop has closed everything.
    void run() {
        try {
            io_context_.run();
        } catch (const boost::system::system_error& e) {
            QO_LOG(logging::status) << "io_service stopped with an error " << e.code().category().name()
                                    << ":" << e.code().value() << " - " << e.code().message();
        }
    }

    // Stops the sessions, then the listening socket and every connection. Any thread may call it, any
    // number of times; the sockets are closed on the I/O thread.
    void stop() {
        handler_.stop();
        {
            std::lock_guard lock(stop_mutex_);
            boost::asio::post(io_context_, [this] {
                boost::system::error_code ignored;
                acceptor_.close(ignored);
                retry_timer_.cancel();
                deadline_timer_.cancel();
                stopping_ = true;
                connection_manager_.stop_all();
            });
        }
        QO_LOG(logging::status) << "Server::stop was called *********************************************";
    }

    // For the console signal handling, which waits on the same loop.
    boost::asio::io_context& io_context() { return io_context_; }

    // Connections accepted and not yet ended.
    std::size_t connection_count() const { return connection_manager_.size(); }

    // The port actually listened on (the configured one, or the system's pick for 0).
    std::uint16_t listening_port() const { return acceptor_.local_endpoint().port(); }

private:
    static constexpr double session_timeout_seconds = 180.0;
    // Running out of descriptors or memory does not end listening; give the system a moment first.
    static constexpr std::chrono::milliseconds accept_retry_delay{100};

    // The port is bound before the request handler exists: a port in use is reported first and alone,
    // with no sessions or discovery to end behind it.
    static boost::asio::ip::tcp::acceptor bound_acceptor(boost::asio::io_context& io_context,
                                                         const WebServerProperties& properties) {
        if (properties.ports.empty()) {
            BOOST_THROW_EXCEPTION(QOSocketException("No port to listen on"));
        }
        const std::uint16_t port = properties.ports.front();
        boost::asio::ip::tcp::resolver resolver(io_context);
        const boost::asio::ip::tcp::endpoint endpoint =
            resolver
                .resolve(boost::asio::ip::tcp::v4(), properties.ip, std::to_string(port),
                         boost::asio::ip::tcp::resolver::all_matching)
                .begin()
                ->endpoint();
        boost::asio::ip::tcp::acceptor acceptor(io_context);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
        boost::system::error_code error;
        acceptor.bind(endpoint, error);
        if (error) {
            QOSocketException failure;
            failure.appendToMessage(detail::bind_failure_text(error, port));
            // The report names the server where users have always seen this failure reported from.
            boost::throw_exception(failure, detail::bind_failure_location);
        }
        return acceptor;
    }

    void start_deadline_timer() {
        deadline_timer_.expires_after(limits_.deadline_check_interval);
        deadline_timer_.async_wait([this](const boost::system::error_code& error) {
            if (error || stopping_) {
                return;
            }
            connection_manager_.expire(limits_.clock.now());
            start_deadline_timer();
        });
    }

    // Past the connection cap a new connection is closed at once; said in the log once a second at most.
    bool over_connection_cap() {
        if (connection_manager_.size() < limits_.max_connections) {
            return false;
        }
        const Clock::time_point now = limits_.clock.now();
        if (!last_cap_report_ || now - *last_cap_report_ >= std::chrono::seconds(1)) {
            last_cap_report_ = now;
            QO_LOG(logging::warning) << "HTTP Server: " << limits_.max_connections
                                     << " connections are open; new ones are closed";
        }
        return true;
    }

    void start_accept() {
        new_connection_->accept_from(acceptor_,
                                     [this](const boost::system::error_code& error) { handle_accept(error); });
    }

    void handle_accept(const boost::system::error_code& error) {
        if (error) {
            QO_LOG(logging::status) << "handle_accept got an error " << error.category().name() << ":"
                                    << error.value() << " - " << error.message();
            if (acceptor_.is_open() && detail::accept_error_is_transient(error)) {
                retry_timer_.expires_after(accept_retry_delay);
                retry_timer_.async_wait([this](const boost::system::error_code& cancelled) {
                    if (!cancelled && acceptor_.is_open()) {
                        start_accept();
                    }
                });
            }
            return;
        }
        if (over_connection_cap()) {
            new_connection_->stop();
        } else {
            connection_manager_.start(new_connection_);
        }
        new_connection_ = std::make_shared<connection>(io_context_, connection_manager_, handler_, limits_);
        start_accept();
    }

    boost::asio::io_context io_context_{1};
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_timer_;
    boost::asio::steady_timer deadline_timer_;
    connection_limits limits_;
    bool stopping_ = false;
    std::optional<Clock::time_point> last_cap_report_;
    connection_manager connection_manager_;
    std::shared_ptr<connection> new_connection_;
    Handler handler_;
    std::mutex stop_mutex_;
};

}  // namespace kelvor::http::server
