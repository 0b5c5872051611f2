// The routes that open a session or talk to one outside a page request: the start page of a new tab,
// the WebSocket handshake and messages, and the status commands of a page.

#include "http/RequestHandler.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/asio/post.hpp>

#include <new>
#include <sstream>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "http/ConnectionSupport.hpp"
#include "http/RequestFields.hpp"
#include "http/Routes.hpp"
#include "http/SessionTexts.hpp"
#include "http/TextReply.hpp"
#include "http/WebSocketAccept.hpp"
#include "http/WebSocketMessageFields.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionStatus.hpp"

namespace kelvor::http::server {
namespace {

// Secrets stay out of the log.
bool is_secret_header(const std::string& name) {
    // Header names do not depend on case, so cookie and COOKIE must both match.
    for (const char* secret : {"Cookie", "Authorization", "Sec-WebSocket-Key", "qoSessionToken"}) {
        if (boost::iequals(name, secret)) {
            return true;
        }
    }
    return false;
}

// Every page opens a WebSocket: at status level its headers would fill the default log.
void log_request_headers(const request& req) {
    for (const header& h : req.headers) {
        QO_LOG(logging::debug) << "HTTP Header: " << h.name << ": "
                                << (is_secret_header(h.name) ? "***" : h.value);
    }
}

// Logs the text and wraps it as the single binary block of an answer whose text part stays empty.
// Callers pass another level where an unknown session should not count as an error in the log.
message_answer error_message(std::uint16_t status, const std::string& text,
                             logging::severity_level level = logging::error) {
    QO_LOG(level) << text;
    message_answer answer{{}, std::make_unique<binary_output::element_type>()};
    answer.binary->push_back(detail::websocket_error_message(status, text));
    return answer;
}

}  // namespace

reply websocket_handshake_reply(const request& req) {
    log_request_headers(req);
    // The client compares this value with the key it sent and drops the connection if they do not
    // fit. A missing key is passed on as empty text.
    const std::string accept = websocket_accept_value(header_value(req, "Sec-WebSocket-Key").value_or(""));
    QO_LOG(logging::debug) << "Encoded: " << accept;
    reply rep;
    rep.status = reply::switching_protocols;
    // The protocol name is sent whatever the request offered; a browser fails the connection if
    // its page did not ask for this name.
    rep.headers = {{"Upgrade", "websocket"},
                   {"Connection", "Upgrade"},
                   {"Sec-WebSocket-Accept", accept},
                   {"Sec-WebSocket-Protocol", "qo-ui-protocol"}};
    return rep;
}

void request_handler::create_session(const request& req, request_done done) {
    log_request_headers(req);
    auto opened = registry_.open(req.remote_address, tunables_.clock.now());
    // open gives either a slot or the text of a refusal. A refusal is answered here at once,
    // without using any lane.
    if (const auto* refusal = std::get_if<std::string>(&opened)) {
        done(request_answer{text_reply(reply::service_unavailable, *refusal), false});
        return;
    }
    const session_slot slot = std::get<session_slot>(std::move(opened));
    // Copied out of the request because the closure runs later on the lane, when req may no longer
    // exist.
    const std::string address = req.local_address;
    const std::string port = std::to_string(req.local_port);
    run_in_session(
        slot,
        [this, address, port](const session_slot& s) {
            // start_session turns the exceptions it catches into a reply, so a session whose start
            // failed is marked as started too and the sweep can deal with it. This happens before
            // run_in_session makes its own sweep.
            reply rep = start_session(s, address, port);
            // From here on the sweep may judge it: before, a session not yet started looks finished.
            registry_.mark_started(s.id);
            return rep;
        },
        std::move(done));
}

reply request_handler::start_session(const session_slot& s, const std::string& address,
                                     const std::string& port) {
    try {
        HTTPSession& session = *s.session;
        session.start();
        // The session must be running before it takes commands, and its id, address and port are
        // set before init writes the page.
        session.runCommand("/?action=set&path=/local/sessionid&format=string&data=" + s.id);
        session.runCommand("/?action=set&path=/local/webserver/ipaddress&format=string&data=" + address);
        session.runCommand("/?action=set&path=/local/webserver/port&format=int&data=" + port);
        // Brings out what a session thread threw during the start, so it is reported below as a
        // failed start and no page is made.
        registry_.rethrow_pending(s, session_failure_status);
        std::stringstream page;
        session.init(page, "default_ui");
        reply rep;
        rep.status = reply::ok;
        rep.content = page.str();
        set_dynamic_headers(rep);
        // The page needs both values later: requests for this session are looked up by the id
        // together with the token.
        rep.headers.push_back({"qoSessionId", s.id});
        rep.headers.push_back({"qoSessionToken", session.getToken()});
        return rep;
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        const std::string text =
            "Starting of new session failed due to following exception: " + error.getMessage();
        // The failure is kept with the session as well as sent to the client, and the method
        // returns normally, so run_in_session does not treat it as a failed call.
        registry_.add_message(s.id, HTTPSessionStatus::error, text);
        return text_reply(reply::internal_server_error, text);
    } catch (const std::exception& error) {
        const std::string text =
            std::string("Starting of new session failed due to following exception: ") + error.what();
        registry_.add_message(s.id, HTTPSessionStatus::error, text);
        return text_reply(reply::internal_server_error, text);
    }
}

void request_handler::message_route(const session_slot& slot, const std::string& path, request_done done) {
    // Runs on the calling thread. Empty text means there is nothing to tell the session, so the
    // answer does not wait for its lane.
    const std::string messages = registry_.take_status_command(slot.id, path);
    if (messages.empty()) {
        done(request_answer{reply::stock_reply(reply::accepted), false});
        return;
    }
    boost::asio::post(
        slot.lane, [slot, messages, done = std::move(done)] {
            try {
                // Written as text, never run as a command: the messages cannot turn into an instrument write.
                slot.session->setPreviousSessionMessage(messages);
            } catch (...) {
                // A failure here is only logged: the client gets accepted either way, as the
                // status command itself has already been taken.
                QO_LOG(logging::error)
                    << "Unable to set message to the path /local/seshdialog/previoussessionmessage";
            }
            done(request_answer{reply::stock_reply(reply::accepted), false});
        });
}

void request_handler::handle_request_ws(const std::string& message,
                                        boost::asio::any_io_executor connection_executor, message_done done) {
    // As with requests: nothing a message runs into may reach the connection.
    std::optional<session_slot> slot;
    std::string data;
    try {
        const websocket_message_fields fields = message_fields(message);
        slot = registry_.find(fields.session_id, fields.token);
        if (!slot) {
            done(error_message(reply::bad_request, illegal_session_text(std::string(fields.session_id)),
                               registry_.unknown_session_level(fields.session_id)));
            return;
        }
        // Copied into a string of its own, since the message belongs to the caller and the
        // commands run later on the lane.
        data = fields.data;
    } catch (...) {
        done(error_message(reply::internal_server_error,
                           "HTTP Server: " + detail::describe_exception(std::current_exception())));
        return;
    }
    const std::int64_t time = nanosecondsSinceEpoch(tunables_.clock.now());
    // Copied out first because the closure moves from *slot. The order in which arguments are
    // evaluated is not fixed, so slot->lane inside the call could be read after that move.
    const session_executor::lane lane = slot->lane;
    boost::asio::post(lane, [this, s = std::move(*slot), time, data = std::move(data), done = std::move(done),
                             hold_on = std::move(connection_executor)]() mutable {
        answer_poll(s, time, data, std::move(done), hold_on);
    });
}

void request_handler::answer_poll(const session_slot& s, std::int64_t time, const std::string& data,
                                  message_done done, const boost::asio::any_io_executor& hold_on) {
    message_answer answer = render_poll(s, time, data);
    // Three things must hold for a wait: an executor to wait on, a message without commands, and
    // an update with nothing in it. A message with commands is answered at once even if its update
    // is empty.
    if (hold_on && data.empty() && is_empty_update(answer)) {
        hold_poll(s, hold_on, std::move(answer), std::move(done));
        return;
    }
    done(std::move(answer));
}

message_answer request_handler::render_poll(const session_slot& s, std::optional<std::int64_t> arrival,
                                             const std::string& data) {
    message_answer answer{{}, std::make_unique<binary_output::element_type>()};
    try {
        if (tunables_.before_session_call) {
            tunables_.before_session_call(s.id);
        }
        // Without an arrival time the session's last access stays as it was, so looking again does
        // not keep an idle session alive.
        if (arrival) {
            s.session->setLastAccess(*arrival);
            s.session->updateTimers(*arrival);
            registry_.mark_polled(s.id);
        }
        registry_.rethrow_pending(s, std::string(session_failure_status) + " ");
        // One call gives both parts of the update: the text is returned, and the binary blocks go
        // into answer.binary, which must exist by now.
        answer.text = s.session->pollUpdates(answer.binary, data);
    } catch (const DORUZOSessionException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        s.session->stop();
        registry_.add_message(s.id, HTTPSessionStatus::error, error.getMessage());
        // Replaces the whole answer, so blocks written before the failure are not sent along with
        // the error.
        answer = error_message(reply::internal_server_error,
                               "HTTP Server (session id " + s.id + "): " + error.getMessage());
    } catch (const std::bad_alloc&) {
        QO_LOG(logging::error) << "Memory allocation error in session (" << s.id << ")";
        s.session->stop();
        registry_.add_message(s.id, HTTPSessionStatus::error, memory_error_text);
        // The page gets an empty answer here instead of an error block; the reason is kept in the
        // registry and the log.
        answer = message_answer{{}, std::make_unique<binary_output::element_type>()};
    } catch (...) {
        // Other exceptions are reported to the page but do not stop the session.
        answer = error_message(reply::internal_server_error,
                               "HTTP Server: " + detail::describe_exception(std::current_exception()));
    }
    // Reached after success and after the failures caught above, so a session stopped here is seen
    // by the sweep before the answer goes out.
    check_sessions(tunables_.clock.now());
    return answer;
}

}  // namespace kelvor::http::server
