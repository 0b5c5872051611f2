#pragma once

#include "http/BinaryOutput.hpp"
#include "http/Reply.hpp"
#include "http/Request.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <sstream>
#include <string>

#include "base/ExceptionSink.hpp"
#include "base/WebServerProperties.hpp"

namespace kelvor {
class HTTPSession;
class HTTPSessionStatus;
class AsyncMulticastDiscovery;
}  // namespace kelvor

namespace kelvor::http::server {

// Tunables of the request handler that tests and the command line may change.
struct request_handler_settings {
    // Live browser sessions; a new tab beyond it is refused with 503.
    std::size_t max_sessions = 64;
    // How long stop and the destructor wait for the session threads to finish.
    std::chrono::milliseconds stop_wait_limit{15000};
    // The monotonic clock in nanoseconds; steady_clock when empty.
    std::function<std::int64_t()> clock;
};

// Turns every request of the web server into a reply and every WebSocket message into its answer; owns
// the browser sessions. Runs on the server's I/O thread; stop may be called from another thread.
class request_handler {
public:
    using session_map = std::map<std::string, std::shared_ptr<HTTPSession>>;
    using status_map = std::map<std::string, std::shared_ptr<HTTPSessionStatus>>;

    request_handler(double session_timeout_seconds, const WebServerProperties& properties,
                    request_handler_settings settings = {});
    ~request_handler();
    request_handler(const request_handler&) = delete;
    request_handler& operator=(const request_handler&) = delete;

    // True only for a WebSocket upgrade (status 101); the connection then switches to frames.
    bool handle_request(const request& req, reply& rep);
    // Answers one WebSocket text message: text into `answer`, error frames appended to `binary`.
    void handle_request_ws(const std::string& message, std::stringstream& answer, binary_output& binary);

    static bool url_decode(const std::string& in, std::string& out);

    // Finds the session a request names (id and token); on failure fills `rep` and returns false.
    bool get_session_id(const request& req, reply& rep, const session_map& sessions, std::string& id) const;
    void add_session_message(const std::string& id, int32_t kind, const std::string& text);
    // The time-out sweep: removes finished sessions and stops idle ones.
    void check_sessions(std::int64_t now);
    // Stops every session; true when none is left.
    bool terminate_all_sessions();
    // Returns once every session has finished, or after the stop wait limit.
    void stop();

    // The live session of an id, or null.
    std::shared_ptr<HTTPSession> find_session(const std::string& id) const;

    // The local end of the connection that delivered the current request; the connection sets them.
    std::string local_address;
    std::uint16_t local_port = 0;

private:
    enum class route_end { sweep, no_sweep };

    std::int64_t now() const;
    route_end dispatch_session_route(const request& req, reply& rep, std::string& path, std::int64_t now,
                                     std::string& session_id);
    void run_session_routes(const request& req, reply& rep, std::string& path, std::int64_t now);
    route_end poll_route(const request& req, reply& rep, std::int64_t now, std::string& id);
    route_end command_route(const request& req, reply& rep, const std::string& path, std::int64_t now,
                            std::string& id);
    route_end upload_route(const request& req, reply& rep, std::string& id);
    bool handle_upload(const std::string& id, const request& req, reply& rep, std::stringstream& status);
    route_end download_route(const request& req, reply& rep, const std::string& path, std::int64_t now,
                             std::string& id);
    route_end log_route(const request& req, reply& rep, std::int64_t now, std::string& id);
    route_end help_route(const std::string& path, reply& rep);
    void static_file_route(std::string path, const std::string& extension, reply& rep) const;

    void websocket_handshake(const request& req, reply& rep) const;
    void create_session(const request& req, reply& rep, std::int64_t now);
    void message_route(const request& req, reply& rep, const std::string& path);

    // Raises what the session's threads (or the discovery) left behind, charged to that session.
    void rethrow_pending(const std::string& id, const std::string& status_text);
    void report_discovery_failure();
    void run_session_command(const std::string& id, const std::string& command);
    void stop_session(const std::string& id);
    void remove_finished_session(session_map::iterator& entry);
    bool wait_for_sessions(std::chrono::milliseconds pause);

    std::int64_t session_timeout_us_;
    WebServerProperties settings_;
    request_handler_settings tunables_;
    ExceptionSink exception_sink_;
    session_map sessions_;
    status_map statuses_;
    std::uint64_t session_counter_ = 0;
    mutable std::shared_mutex registry_mutex_;
    std::string ui_name_;
    std::unique_ptr<AsyncMulticastDiscovery> discovery_;
};

}  // namespace kelvor::http::server
