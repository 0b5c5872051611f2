#pragma once

#include "http/HandlerAnswers.hpp"
#include "http/HostCheck.hpp"
#include "http/Reply.hpp"
#include "http/Request.hpp"
#include "http/ResourceFolder.hpp"
#include "http/Routes.hpp"
#include "http/SessionExecutor.hpp"
#include "http/SessionRegistry.hpp"
#include "http/StaticFileCache.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.hpp"
#include "base/WebServerProperties.hpp"

namespace kelvor {
class HTTPSession;
}

namespace kelvor::http::server {

// What a request asks for, told by its decoded path alone.
enum class route_kind : std::int32_t {
    handshake,
    new_session,
    static_file,
    help,
    message,
    poll,
    upload,
    download,
    log,
    command
};

route_kind classify_route(const std::string& path);

// Tunables of the request handler that tests and the command line may change.
struct request_handler_settings {
    session_limits sessions;
    // How long stop and the destructor wait for the session threads to finish.
    std::chrono::milliseconds stop_wait_limit{15000};
    Clock clock;
    // Worker threads that run session calls; one session uses one at a time.
    std::size_t session_workers = 4;
    // How often idle and finished sessions are looked for when no request comes.
    std::chrono::milliseconds sweep_interval{1000};
    // Runs on the worker just before each session call with the session's id; lets a test make one
    // session slow or hold it.
    std::function<void(const std::string&)> before_session_call;
    // Host names besides the loopback ones and this machine's addresses (--allowed-host).
    std::vector<std::string> allowed_hosts;
    // Worker threads that make download files (archives) away from the sessions' lanes.
    std::size_t file_workers = 2;
    // A WebSocket poll that finds nothing new waits this long at most for the session's next data that
    // changes the page, so that news reaches the page as soon as the session has it; one with commands is
    // answered at once.
    std::chrono::milliseconds poll_hold{50};
    // A held poll whose session data rendered nothing looks at the next data this long after at the
    // earliest: about a frame, which the page draws no more often. A stream the page does not show then costs
    // a render per frame at most, not one per turn of the session's update thread.
    std::chrono::milliseconds held_poll_recheck{16};
};

// Routes every request of the web server and every WebSocket message. Runs on the server's I/O thread
// and never calls into a session there: it finds the session, then runs the call on the session's lane
// and hands the answer to `done` from that worker. stop may be called from another thread.
class request_handler {
public:
    request_handler(double session_timeout_seconds, const WebServerProperties& properties,
                    request_handler_settings settings = {});
    ~request_handler();
    request_handler(const request_handler&) = delete;
    request_handler& operator=(const request_handler&) = delete;

    void handle_request(request req, request_done done);
    // A poll that finds nothing new waits on connection_executor, the executor the connection writes on.
    void handle_request_ws(const std::string& message, boost::asio::any_io_executor connection_executor,
                           message_done done);
    // Asked before a body over the small limit is read: only a route that takes files or a poll, a server
    // it may reach, and a session with its token may send one; a poll's commands reach at most
    // max_commands bytes, as over a WebSocket. The refusal to send, or nothing.
    std::optional<reply> refuse_large_body(const request& head, std::uint64_t length,
                                           std::uint64_t max_commands) const;

    // The time-out sweep: removes finished sessions and stops idle ones.
    void check_sessions(Clock::time_point now);
    // Stops every session; true when none is left.
    bool terminate_all_sessions();
    // Returns once every session has finished, or after the stop wait limit.
    void stop();

    // The live session of an id, or null.
    std::shared_ptr<HTTPSession> find_session(const std::string& id) const;

private:
    // A route's work inside one session; runs on the session's lane.
    using session_work = std::function<session_answer(const session_slot&)>;

    std::optional<reply> admission_refusal(const request& req, route_kind kind) const;
    void route(request& req, route_kind kind, std::string path, request_done& done);
    session_work session_work_for(route_kind kind, request req, std::string path);
    void run_in_session(const session_slot& slot, session_work work, request_done done);
    reply session_failure_reply(const session_slot& slot);
    void create_session(const request& req, request_done done);
    reply start_session(const session_slot& slot, const std::string& address, const std::string& port);
    void message_route(const session_slot& slot, const std::string& path, request_done done);
    // One WebSocket message on the session's lane: runs its commands and answers with the update, or, when
    // there is none and a hold executor is given, holds the answer there (PollHold.cpp).
    void answer_poll(const session_slot& s, std::int64_t time, const std::string& data, message_done done,
                     const boost::asio::any_io_executor& hold_on);
    // Runs the message's commands in the session and renders its update. A message that arrived at `arrival`
    // counts as a poll of the page (its access, its frame); a held poll looks at the session's data again
    // without one, as it was counted when it came.
    message_answer render_poll(const session_slot& s, std::optional<std::int64_t> arrival,
                               const std::string& data);
    struct held_poll;
    void hold_poll(const session_slot& s, const boost::asio::any_io_executor& hold_on, message_answer empty,
                   message_done done);
    void answer_held_poll_on_news(const session_slot& s, std::weak_ptr<held_poll> weak_poll);
    void recheck_held_poll_later(const session_slot& s, std::weak_ptr<held_poll> weak_poll);
    static bool is_empty_update(const message_answer& answer);
    void start_sweep_timer();

    WebServerProperties settings_;
    request_handler_settings tunables_;
    host_rules host_rules_;
    const resource_folder resources_;
    static_file_cache files_;
    // Declared before the registry and joined first in the destructor: its queued calls use the registry.
    session_executor executor_;
    // Makes the answers that sessions hand over as later work; stopped after the sessions' lanes.
    boost::asio::thread_pool file_workers_;
    session_registry registry_;
    struct sweep_timer;
    std::unique_ptr<sweep_timer> sweep_timer_;
    std::atomic<bool> stopping_{false};
};

}  // namespace kelvor::http::server
