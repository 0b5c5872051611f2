#pragma once

#include "http/SessionExecutor.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include "base/Clock.hpp"
#include "base/ExceptionSink.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"

namespace kelvor {
class HTTPSession;
class HTTPSessionStatus;
class AsyncMulticastDiscovery;
class DirMonitor;
}  // namespace kelvor

namespace kelvor::http::server {

// How many sessions may live and how long they may idle.
struct session_limits {
    std::size_t max_sessions = 64;
    // Per peer address, so that one client cannot take every slot.
    std::size_t max_sessions_per_client = 16;
    Clock::duration idle_timeout = std::chrono::seconds(180);
    // A session whose page never polled is stopped after this, not after the idle time-out.
    Clock::duration never_polled_grace = std::chrono::seconds(30);
    // Status records of ended sessions kept for the next tab of the same browser; older ones are dropped.
    std::size_t kept_finished_statuses = 64;
};

// The status record's lead for a failure a session thread left behind, the report follows at once.
inline constexpr const char* session_failure_status =
    "Exception in one of the session threads, will terminate the session.";

// One live session as the routes see it: what they call and the lane every call of it runs on.
struct session_slot {
    std::string id;
    std::shared_ptr<HTTPSession> session;
    session_executor::lane lane;
};

// The live browser sessions and their status records. The lock is held only to find, add or remove an
// entry, never across a call into a session; the calls that may take long run on the session's lane.
class session_registry {
public:
    session_registry(const WebServerProperties& properties, const session_limits& limits,
                     session_executor& executor);
    ~session_registry();
    session_registry(const session_registry&) = delete;
    session_registry& operator=(const session_registry&) = delete;

    // A new, not yet started session for a client, or the text of why there is none (503).
    std::variant<session_slot, std::string> open(const std::string& client, Clock::time_point now);
    // The session an id names, when the token is its own; a wrong token is not told apart from a wrong id.
    std::optional<session_slot> find(std::string_view id, std::string_view token) const;
    std::shared_ptr<HTTPSession> find_session(const std::string& id) const;
    // How a request for an id that names no live session is logged: a page that unloaded may still
    // send its last polls, which is no error.
    logging::severity_level unknown_session_level(std::string_view id) const;
    // Notes that the session has been started (or failed to start): the sweep leaves it alone until then.
    void mark_started(const std::string& id);
    // Notes that the session's page has polled: it now gets the full idle time-out.
    void mark_polled(const std::string& id);

    void add_message(const std::string& id, std::int32_t kind, const std::string& text);
    // Reads a status command of a session's page; returns the previous session's messages to show.
    std::string take_status_command(const std::string& id, const std::string& path);

    // Raises what the session's threads (or the discovery) left behind, charged to that session.
    void rethrow_pending(const session_slot& slot, const std::string& status_text);
    void report_discovery_failure();

    // The time-out sweep: removes finished sessions (their last words run on their lanes) and stops
    // sessions idle for too long. Runs after every request and message, so the registry is locked
    // exclusively only when a session is due.
    void sweep(Clock::time_point now);
    // Stops every session; true when none is left.
    bool terminate_all();

private:
    struct entry {
        session_slot slot;
        std::string client;
        Clock::time_point created;
        bool started = false;
        bool polled = false;
    };
    using entry_map = std::map<std::string, entry, std::less<>>;

    bool expired(const entry& e, Clock::time_point now) const;
    bool due(const entry& e, Clock::time_point now) const;
    bool any_due(Clock::time_point now) const;
    void retire(const session_slot& slot);
    void keep_status_of_finished(const std::string& id);
    void add_message_locked(const std::string& id, std::int32_t kind, const std::string& text);

    WebServerProperties settings_;
    session_limits limits_;
    session_executor& executor_;
    ExceptionSink discovery_sink_;
    std::unique_ptr<AsyncMulticastDiscovery> discovery_;
    // One for all sessions: a monitor each would soon meet the per-user inotify limit. The sessions share
    // its ownership; its thread is joined when the last of them and the registry let go.
    std::shared_ptr<DirMonitor> dir_monitor_;
    mutable std::shared_mutex mutex_;
    entry_map sessions_;
    std::map<std::string, std::shared_ptr<HTTPSessionStatus>> statuses_;
    std::deque<std::string> finished_statuses_;
    // Ids of the newest sessions that ended because their page unloaded, as many as statuses are kept.
    std::deque<std::string> closed_by_page_;
    std::uint64_t session_counter_ = 0;
    // Set once terminate_all has cleared the sessions; guarded by mutex_.
    bool cleared_ = false;
};

}  // namespace kelvor::http::server
