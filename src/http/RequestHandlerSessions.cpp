// The browser-session registry of the request handler: creating sessions, finding the session a request
// or WebSocket message names, the time-out sweep and the termination of all sessions.

#include "http/RequestHandler.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <map>
#include <thread>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/RandomToken.hpp"
#include "dialog/AsyncMulticastDiscovery.hpp"
#include "http/ConnectionSupport.hpp"
#include "http/RequestFields.hpp"
#include "http/TextReply.hpp"
#include "http/WebSocketAccept.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionStatus.hpp"

namespace kelvor::http::server {
namespace {

// Kept as the session's error message when a poll in handle_request_ws() runs out of memory.
constexpr const char* memory_error_text =
    "Memory allocation Error. Often caused by high memory usage due to very high sampling rates for big "
    "windows sizes.";

// get_session_id() and handle_request_ws() share this wording, so a request and a WebSocket
// message are refused with the same text.
std::string illegal_session_text(const std::string& id) {
    return "Illegal session ID '" + id + "' or session not running on current server.";
}

// Secrets stay out of the log.
bool is_secret_header(const std::string& name) {
    // The comparison ignores letter case, as HTTP header names do: "cookie" is masked just like
    // "Cookie".
    for (const char* secret : {"Cookie", "Authorization", "Sec-WebSocket-Key", "qoSessionToken"}) {
        if (boost::iequals(name, secret)) {
            return true;
        }
    }
    return false;
}

// A masked header still appears by name; only its value is replaced.
void log_request_headers(const request& req) {
    for (const header& h : req.headers) {
        QO_LOG(logging::status) << "HTTP Header: " << h.name << ": "
                                << (is_secret_header(h.name) ? "***" : h.value);
    }
}

// The key/value pairs of a WebSocket message: pieces between ":" and line breaks, taken in pairs.
std::map<std::string, std::string> message_pairs(const std::string& message) {
    std::vector<std::string> pieces;
    // "qoSessionId: 3\nqoSessionToken: ab" becomes the four pieces "qoSessionId", " 3",
    // "qoSessionToken" and " ab"; the blanks are trimmed when the pairs are stored.
    boost::split(pieces, message, boost::is_any_of(":\n"), boost::token_compress_on);
    std::map<std::string, std::string> pairs;
    // A last piece without a partner is dropped, such as the empty one after a closing line break:
    // "a:1\n" gives three pieces and one pair. When a key comes twice, the later value wins.
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        pairs[boost::trim_copy(pieces[i])] = boost::trim_copy(pieces[i + 1]);
    }
    return pairs;
}

// The text is logged in any case; without a binary output the log is the only place it goes.
void ws_error_reply(binary_output& binary, std::uint16_t status, const std::string& text) {
    QO_LOG(logging::error) << text;
    if (binary) {
        binary->push_back(detail::websocket_error_message(status, text));
    }
}

// The report of an exception a component thread left behind.
std::string failure_report(const boost::exception_ptr& failure) {
    // An exception pointer does not show its type, so the exception is thrown again and sorted by
    // the catch clauses. The diagnostic call in the last clause works only while an exception is
    // being handled, so it has to stay inside the catch.
    try {
        boost::rethrow_exception(failure);
    } catch (const QOException& error) {
        return getExceptionMessage(error);
    } catch (...) {
        return boost::current_exception_diagnostic_information();
    }
}

void log_failure_banner(const boost::exception_ptr& failure) {
    QO_LOG(logging::error) << "**********************************************";
    QO_LOG(logging::error) << "Error: " << boost::diagnostic_information(failure);
    QO_LOG(logging::error) << "**********************************************";
}

// A missing key reads as an empty string. Session ids are decimal numbers, so a message without an
// id finds no session and is refused like one with an unknown id.
std::string value_or_empty(const std::map<std::string, std::string>& pairs, const std::string& key) {
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

}  // namespace

// Answers the upgrade request with status 101, an empty body and the accept value computed from
// the client's key. It neither uses the session registry nor takes its lock; the session is named
// only later, by the messages themselves.
void request_handler::websocket_handshake(const request& req, reply& rep) const {
    std::string key;
    log_request_headers(req);
    for (const header& h : req.headers) {
        if (h.name == "Sec-WebSocket-Key") {
            key = h.value;
        }
    }
    const std::string accept = websocket_accept_value(key);
    QO_LOG(logging::debug) << "Encoded: " << accept;
    rep.status = reply::switching_protocols;
    rep.content.clear();
    // The assignment replaces whatever headers the reply held before, so only these four are left.
    rep.headers = {{"Upgrade", "websocket"},
                   {"Connection", "Upgrade"},
                   {"Sec-WebSocket-Accept", accept},
                   {"Sec-WebSocket-Protocol", "qo-ui-protocol"}};
}

// Registers the session, starts it, hands it its id and the server address, and then builds the
// start page. An exception derived from std::exception or QOException inside the try block turns
// into a 500 reply, and its text is also recorded under the new id.
void request_handler::create_session(const request& req, reply& rep, std::int64_t now) {
    ui_name_ = "default_ui";
    const std::string id = std::to_string(session_counter_);
    // Held exclusively until the reply is ready, because both maps are changed. No sweep and no
    // other request can meet the session half set up.
    std::unique_lock lock(registry_mutex_);
    try {
        log_request_headers(req);
        // The number is used up even when the limit below refuses the session.
        ++session_counter_;
        // Each session still in the map counts, including one that has finished but has not yet
        // been swept. With a limit of 20, the 21st is refused while 20 entries remain.
        if (sessions_.size() >= tunables_.max_sessions) {
            rep = text_reply(reply::service_unavailable,
                             "Too many browser sessions (" + std::to_string(sessions_.size()) +
                                 "); close a tab or wait for an idle session to time out.");
            return;
        }
        // The status goes in first because message_route() looks it up with at() for any session
        // it finds. It also outlives the session: remove_finished_session() erases only from
        // sessions_, so a later session can still fetch the messages of an earlier one.
        statuses_[id] = std::make_shared<HTTPSessionStatus>(id);
        const auto session = std::make_shared<HTTPSession>(&settings_, id, discovery_.get());
        sessions_[id] = session;
        // Gives the time-out test in check_sessions() its starting point.
        session->setLastAccess(now);
        session->start();
        session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=" + id);
        session->linkSVG("/?action=set&path=/local/webserver/ipaddress&format=string&data=" + local_address);
        session->linkSVG("/?action=set&path=/local/webserver/port&format=int&data=" +
                         std::to_string(local_port));
        QO_LOG(logging::status) << "Creating new session with id '" << id
                                << "', active sessions: " << sessions_.size();
        // Checked before the page is built, so a failure raised here goes straight to the catch
        // clauses and the client gets the error instead of a page.
        rethrow_pending(id, "Exception in one of the session threads, will terminate the session.\n");
        // The page is collected apart from the reply, so an exception in init() leaves no
        // half-written content behind.
        std::stringstream page;
        session->init(page, ui_name_);
        rep.status = reply::ok;
        rep.content = page.str();
        set_dynamic_headers(rep);
        // The client must send both values back: get_session_id() accepts an id only together with
        // the token of that session.
        rep.headers.push_back({"qoSessionId", id});
        rep.headers.push_back({"qoSessionToken", session->getToken()});
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        const std::string text =
            "Starting of new session failed due to following exception: " + error.getMessage();
        rep = text_reply(reply::internal_server_error, text);
        add_session_message(id, HTTPSessionStatus::error, text);
    } catch (const std::exception& error) {
        const std::string text =
            std::string("Starting of new session failed due to following exception: ") + error.what();
        rep = text_reply(reply::internal_server_error, text);
        add_session_message(id, HTTPSessionStatus::error, text);
    }
}

// The caller must hold the registry lock, since the map is searched without taking one. On false,
// rep already holds the complete 400 reply and id is unchanged; on true, id names an entry of the
// given map.
bool request_handler::get_session_id(const request& req, reply& rep, const session_map& sessions,
                                     std::string& id) const {
    const std::string named = request_parameter(req, "qoSessionId");
    if (named.empty()) {
        rep = text_reply(reply::bad_request, "Missing session key doRUZOSession.");
        return false;
    }
    // A wrong token is answered exactly like an unknown id, so that ids cannot be probed.
    const auto session = sessions.find(named);
    // The end test must come first, as the token is read through the iterator.
    if (session == sessions.end() ||
        !sameSecret(session->second->getToken(), request_parameter(req, "qoSessionToken"))) {
        rep = text_reply(reply::bad_request, illegal_session_text(named));
        return false;
    }
    id = named;
    return true;
}

// Passes the path to the session's status object and, when that names an earlier session with
// stored messages, forwards them to the current session. The reply is 202 whether or not there was
// anything to forward.
void request_handler::message_route(const request& req, reply& rep, const std::string& path) {
    // Shared access is enough to keep both maps unchanged, and other readers can go on meanwhile.
    std::shared_lock lock(registry_mutex_);
    std::string id;
    if (!get_session_id(req, rep, sessions_, id)) {
        return;
    }
    const auto& status = statuses_.at(id);
    status->parse(path);
    const auto [counts, previous] = status->previousSession();
    const auto earlier = statuses_.find(previous);
    // The earlier id may be empty or unknown to this server, so the iterator is used only after
    // the end test.
    if (counts && !previous.empty() && earlier != statuses_.end()) {
        const std::string messages = earlier->second->previousSessionMessages();
        if (!messages.empty()) {
            try {
                // The forwarded text is an extra: if the session cannot take it, this is logged
                // and the request still succeeds.
                sessions_.at(id)->linkSVG(
                    "/?action=set&path=/local/seshdialog/previoussessionmessage&format=string&data=" +
                    messages);
            } catch (...) {
                QO_LOG(logging::error)
                    << "Unable to set message to the path /local/seshdialog/previoussessionmessage";
            }
        }
    }
    rep = reply::stock_reply(reply::accepted);
}

// Checks the session, polls it and then runs the sweep. Errors of the session itself are handled
// inside and end only that session; what else is thrown reaches the outer catch, which reports it
// without stopping a session.
void request_handler::handle_request_ws(const std::string& message, std::stringstream& answer,
                                        binary_output& binary) {
    // As with requests: nothing a message runs into may reach the connection.
    try {
        const auto pairs = message_pairs(message);
        const std::int64_t time = now();
        const std::string id = value_or_empty(pairs, "qoSessionId");
        {
            // The inner block exists for this lock. It must be released before check_sessions(),
            // which takes the same mutex exclusively; calling it with the shared lock held would
            // block this thread on itself.
            std::shared_lock lock(registry_mutex_);
            const auto session = sessions_.find(id);
            // The same id and token test as in get_session_id(), but with values from the message
            // pairs and with the refusal going to the binary output.
            if (session == sessions_.end() ||
                !sameSecret(session->second->getToken(), value_or_empty(pairs, "qoSessionToken"))) {
                ws_error_reply(binary, reply::bad_request, illegal_session_text(id));
                return;
            }
            try {
                // Set before the poll and with the same time the sweep below receives, so the
                // message that keeps a session alive cannot also see it timed out.
                session->second->setLastAccess(time);
                session->second->updateTimers(time);
                rethrow_pending(id, "Exception in one of the session threads, will terminate the session. ");
                session->second->pollAJAX(answer, binary, value_or_empty(pairs, "data"));
            } catch (const DORUZOSessionException& error) {
                QO_LOG(logging::error) << getExceptionMessage(error);
                // A session that threw is stopped rather than polled again, and the reason goes
                // both to the client and into its status.
                stop_session(id);
                ws_error_reply(binary, reply::internal_server_error,
                               "HTTP Server (session id " + id + "): " + error.getMessage());
                add_session_message(id, HTTPSessionStatus::error, error.getMessage());
            } catch (const std::bad_alloc&) {
                QO_LOG(logging::error) << "Memory allocation error in session (" << id << ")";
                stop_session(id);
                add_session_message(id, HTTPSessionStatus::error, memory_error_text);
            }
        }
        // The sweep is driven by incoming messages and also runs after a session error caught
        // above. A message refused for its id or token returns earlier and starts none.
        check_sessions(time);
    } catch (...) {
        QO_LOG(logging::error) << "HTTP Server: WebSocket message failed: "
                               << detail::describe_exception(std::current_exception());
        ws_error_reply(binary, reply::internal_server_error,
                       "HTTP Server: " + detail::describe_exception(std::current_exception()));
    }
}

// Sweeps in two steps: a session that is idle for too long is only told to stop, and a later sweep
// removes it once it reports itself finished. The caller must not hold the registry lock.
void request_handler::check_sessions(std::int64_t now) {
    std::unique_lock lock(registry_mutex_);
    report_discovery_failure();
    // The loop header has no increment because removal already moves the iterator on.
    for (auto entry = sessions_.begin(); entry != sessions_.end();) {
        // Both names refer into the map entry and are dead once it is erased, hence the immediate
        // continue after removal.
        const auto& [id, session] = *entry;
        if (session->isFinished()) {
            remove_finished_session(entry);
            continue;
        }
        // With a last access of 5000 and a session_timeout_us_ of 60, the limit is 5000 + 60 *
        // 1000 = 65000: a now of 65000 still passes, 65001 stops the session. While the counter is
        // 1 or less, no session times out.
        if (session_counter_ > 1 && now > session->getLastAccess() + session_timeout_us_ * 1000) {
            QO_LOG(logging::status) << "Stopping HTTP session with id " << id;
            add_session_message(id, HTTPSessionStatus::message, "HTTP session stopped due to timeout");
            session->stop();
        }
        ++entry;
    }
}

// A finished session is removed even when its last words fail: kept, it would fail every later sweep.
void request_handler::remove_finished_session(session_map::iterator& entry) {
    // These are copies of the entry's id and shared pointer, so the session object lives until
    // this function returns, beyond the erase at its end.
    const std::string id = entry->first;
    const auto session = entry->second;
    boost::exception_ptr failure;
    if (session->exceptionSink().take(failure)) {
        const std::string report = failure_report(failure);
        QO_LOG(logging::error) << "Exception in one of the session threads, will terminate the session.\n"
                               << report;
        add_session_message(
            id, HTTPSessionStatus::error,
            "Exception in one of the session threads, will terminate the session.\n" + report);
    }
    try {
        session->autoSaveSettings();
    } catch (const QOException& error) {
        const std::string text =
            "QOException during session deletion, presumably unhandled exception from one of the session "
            "threads\n" +
            getExceptionMessage(error);
        QO_LOG(logging::error) << text;
        add_session_message(id, HTTPSessionStatus::error, text);
    } catch (...) {
        QO_LOG(logging::error) << "Unknown exception during session deletion";
        add_session_message(id, HTTPSessionStatus::error, "Unknown exception during session deletion");
    }
    QO_LOG(logging::status) << "Deleting HTTP session with id " << id;
    add_session_message(id, HTTPSessionStatus::message, "HTTP session disconected by the client");
    // erase() returns the following entry, and through the reference the caller's loop continues
    // there.
    entry = sessions_.erase(entry);
}

// This sink belongs to the handler and not to a session, so a failure found in it is logged and
// ends no session.
void request_handler::report_discovery_failure() {
    boost::exception_ptr failure;
    if (exception_sink_.take(failure)) {
        QO_LOG(logging::error) << "Discovery failed: " << failure_report(failure);
    }
}

// One round of the shutdown, which does not wait for sessions to end. False means that a session
// or the discovery is still running and the caller has to try again.
bool request_handler::terminate_all_sessions() {
    if (settings_.discovery) {
        QO_LOG(logging::debug) << "HTTPSessionImpl: Stopping discovery...";
        // Done before the lock is taken, so the registry stays usable however long this call
        // lasts.
        discovery_->stop();
        QO_LOG(logging::debug) << "HTTPSessionImpl: Stopping discovery successful.";
    }
    std::unique_lock lock(registry_mutex_);
    QO_LOG(logging::debug) << "Calling terminate on session";
    boost::exception_ptr failure;
    if (exception_sink_.take(failure)) {
        log_failure_banner(failure);
    }
    bool all_finished = true;
    for (const auto& [id, session] : sessions_) {
        if (session->exceptionSink().take(failure)) {
            log_failure_banner(failure);
        }
        // Called for every session before its state is asked, so one unfinished session does not
        // keep the others from being stopped. Later rounds call it again on the same sessions, so
        // stop() has to bear repetition.
        session->stop();
        all_finished = all_finished && session->isFinished();
    }
    if (!all_finished) {
        // Nothing is erased until all have finished; sessions that ended early stay in the map and
        // are asked again in the next round.
        return false;
    }
    QO_LOG(logging::status) << "Request Handler: Terminated ***********************************";
    sessions_.clear();
    QO_LOG(logging::status) << "Request Handler: Session cleared ***********************************";
    // The map is empty by now, so any further round waits for the discovery alone.
    return discovery_->isFinished();
}

// Repeats the shutdown round until it succeeds or the limit has passed. The deadline is tested
// after a round, so even a limit of 0 gives one attempt, and the wait can overrun by about one
// pause plus one round.
bool request_handler::wait_for_sessions(std::chrono::milliseconds pause) {
    // The steady clock does not jump when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + tunables_.stop_wait_limit;
    while (!terminate_all_sessions()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            QO_LOG(logging::error) << "Request Handler: sessions did not end within "
                                   << tunables_.stop_wait_limit.count() << " ms; they are left behind.";
            return false;
        }
        std::this_thread::sleep_for(pause);
        QO_LOG(logging::debug) << "Request Handler: Waiting for child threads to terminate in doRuzo.";
    }
    return true;
}

void request_handler::stop() {
    wait_for_sessions(std::chrono::milliseconds(50));
}

// After a successful stop() the map is already empty and the first round can succeed at once. If
// stop() ran into the limit, the destructor waits up to the full limit again.
request_handler::~request_handler() {
    wait_for_sessions(std::chrono::milliseconds(100));
}

}  // namespace kelvor::http::server
