// The router: one admission check for every route, then the route's job; session work goes to the
// session's lane and its answer comes back through `done`.

#include "http/RequestHandler.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <new>
#include <optional>
#include <thread>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/UrlDecode.hpp"
#include "http/ConnectionSupport.hpp"
#include "http/RequestFields.hpp"
#include "http/Routes.hpp"
#include "http/SessionTexts.hpp"
#include "http/TextReply.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionStatus.hpp"

namespace kelvor::http::server {
namespace {

// Checks a request, sorts it by its decoded path, and either answers it on the calling thread or
// queues work on the lane of the session it names. Control runs from handle_request through
// classify_route and admission_refusal to route, which gets the work from session_work_for and
// gives it to run_in_session. These steps share the registry, the settings and two worker pools. A
// timer on a lane of its own sweeps sessions when no request does. The destructor depends on
// order: the timer is cancelled first, then the sessions are stopped, then the lanes and the file
// workers are joined.
request_answer answer_of(reply rep) {
    return request_answer{std::move(rep), false};
}

// The limits come in by value, so tunables_.sessions keeps its own idle_timeout and the registry
// gets the one made here. The cast cuts off whatever is finer than a clock tick: with a
// millisecond tick, 2.5 seconds becomes 2500.
session_limits limits_with_timeout(session_limits limits, double session_timeout_seconds) {
    limits.idle_timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(session_timeout_seconds));
    return limits;
}

}  // namespace

struct request_handler::sweep_timer {
    // strand must be declared before timer, because the timer is built from it and runs its
    // handlers on that lane.
    explicit sweep_timer(session_executor::lane lane) : strand(std::move(lane)), timer(strand) {}
    session_executor::lane strand;
    boost::asio::steady_timer timer;
};

// Members are set up in the order the class declares them: tunables_ comes before the host rules,
// pools and registry that read it, and executor_ before the registry and the timer's lane.
// Reordering the declarations can break this.
request_handler::request_handler(double session_timeout_seconds, const WebServerProperties& properties,
                                 request_handler_settings settings)
    : settings_(properties),
      tunables_(std::move(settings)),
      host_rules_{properties.ip, tunables_.allowed_hosts},
      resources_(properties.resourcePath),
      executor_(tunables_.session_workers),
      file_workers_(tunables_.file_workers),
      registry_(properties, limits_with_timeout(tunables_.sessions, session_timeout_seconds), executor_),
      sweep_timer_(std::make_unique<sweep_timer>(executor_.make_lane())) {
    QO_LOG(logging::status) << "HTML source for WebServer: " << settings_.resourcePath;
    boost::asio::post(sweep_timer_->strand, [this] { start_sweep_timer(); });
}

// Arms a single wait whose handler sweeps and then calls this method again, so the next interval
// starts after the sweep has ended.
void request_handler::start_sweep_timer() {
    sweep_timer_->timer.expires_after(tunables_.sweep_interval);
    sweep_timer_->timer.async_wait([this](const boost::system::error_code& error) {
        // Both tests are needed: a cancelled wait arrives with an error, but one that had already
        // expired arrives without, and then stopping_ keeps it from arming the timer again.
        if (error || stopping_) {
            return;
        }
        registry_.sweep(tunables_.clock.now());
        start_sweep_timer();
    });
}

// Exact names are tried first, then the prefixes in turn, then the file extension. Prefixes are
// compared by characters, not by path segments, so /helper counts as help, and /help/start.html is
// help in spite of its extension.
route_kind classify_route(const std::string& path) {
    if (path == "/ws") {
        return route_kind::handshake;
    }
    if (path == "/") {
        return route_kind::new_session;
    }
    const std::pair<const char*, route_kind> prefixes[] = {
        {"/message", route_kind::message},  {"/pollAJAX", route_kind::poll},
        {"/upload", route_kind::upload},    {"/download", route_kind::download},
        {"/netlink", route_kind::download}, {"/log", route_kind::log},
        {"/help", route_kind::help}};
    for (const auto& [prefix, kind] : prefixes) {
        if (path.starts_with(prefix)) {
            return kind;
        }
    }
    return file_extension(path.ends_with("/") ? path + "index.html" : path).empty() ? route_kind::command
                                                                                    : route_kind::static_file;
}

void request_handler::handle_request(request req, request_done done) {
    // Whatever a request runs into is answered here; it never reaches the connection and the I/O loop.
    std::optional<request_answer> answer;
    try {
        std::string path;
        if (!detail::is_get_or_post(req.method)) {
            answer = answer_of(detail::method_not_allowed_reply());
        } else if (!decodeUrl(req.uri, path) || path.empty() || path.front() != '/' ||
                   path.find("..") != std::string::npos) {
            // The tests look at the decoded path, so encoding the dots does not hide them. Two
            // dots in a row are refused wherever they stand, which also turns away a name such as
            // /a..b.
            answer = answer_of(reply::stock_reply(reply::bad_request));
        } else {
            const route_kind kind = classify_route(path);
            if (auto refusal = admission_refusal(req, kind)) {
                answer = answer_of(std::move(*refusal));
            } else {
                // done goes by reference because route may call it at once or move it into queued
                // work; answer stays empty in both cases.
                route(req, kind, std::move(path), done);
            }
        }
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "HTTP Server: request for " << detail::path_for_log(req.uri)
                               << " failed: " << detail::describe_exception(std::current_exception());
        answer =
            answer_of(text_reply(reply::internal_server_error, std::string("HTTP Server: ") + error.what()));
    } catch (...) {
        QO_LOG(logging::error) << "HTTP Server: request for " << detail::path_for_log(req.uri)
                               << " failed with an unknown exception";
        answer = answer_of(text_reply(reply::internal_server_error, "HTTP Server: <unknown exception type>"));
    }
    // Reached with an answer after a refusal or an exception. done can be empty by then, if route
    // moved it on before something threw.
    if (answer && done) {
        done(std::move(*answer));
    }
}

// Works from the head alone, in this order: path, size, kind of route, admission, session. An
// empty result means that the body may be read.
std::optional<reply> request_handler::refuse_large_body(const request& head, std::uint64_t length,
                                                        std::uint64_t max_commands) const {
    std::string path;
    if (!decodeUrl(head.uri, path)) {
        return reply::stock_reply(reply::bad_request);
    }
    const route_kind kind = classify_route(path);
    // The limit itself is still allowed: with max_commands at 1000, a length of 1000 passes and
    // 1001 is refused.
    if (kind == route_kind::poll && length > max_commands) {
        return text_reply(reply::payload_too_large, "The page's commands are larger than " +
                                                        std::to_string(max_commands) +
                                                        " bytes, more than the server takes at once.");
    }
    if (kind != route_kind::upload && kind != route_kind::message && kind != route_kind::poll) {
        return reply::stock_reply(reply::payload_too_large);
    }
    if (auto refusal = admission_refusal(head, kind)) {
        return refusal;
    }
    // Looked up before the body is read, so a sender without a live session cannot make the server
    // take in a large one.
    const std::string named = request_parameter(head, "qoSessionId");
    if (!registry_.find(named, request_parameter(head, "qoSessionToken"))) {
        return text_reply(reply::bad_request, illegal_session_text(named), registry_.unknown_session_level(named));
    }
    return std::nullopt;
}

// The one admission check of every route: the Host must name this server, whatever the route. Static
// files stay readable from any page; everything else refuses a foreign Origin.
std::optional<reply> request_handler::admission_refusal(const request& req, route_kind kind) const {
    if (!host_allowed(req, host_rules_)) {
        QO_LOG(logging::warning) << "HTTP Server: refused a request for a host that is not this server";
        return text_reply(reply::forbidden,
                          "This server is not known by the name the request gives in its Host header; start "
                          "it with --allowed-host <name> to use that name.");
    }
    if (kind != route_kind::static_file && !origin_allowed(req)) {
        return reply::stock_reply(reply::forbidden);
    }
    if (kind == route_kind::handshake && !is_websocket_upgrade(req)) {
        return reply::stock_reply(reply::bad_request);
    }
    return std::nullopt;
}

// Answers at once, or moves `done` on to the session's lane.
void request_handler::route(request& req, route_kind kind, std::string path, request_done& done) {
    switch (kind) {
        case route_kind::handshake:
            done(request_answer{websocket_handshake_reply(req), true});
            return;
        case route_kind::new_session:
            create_session(req, std::move(done));
            return;
        case route_kind::help:
        case route_kind::static_file: {
            // Must agree with classify_route, which judged the path with index.html added but left
            // the path itself as it was.
            if (path.ends_with("/")) {
                path += "index.html";
            }
            reply rep = kind == route_kind::help
                            ? help_reply(path, settings_.resourcePath, resources_)
                            : static_file_reply(files_, resources_, path, file_extension(path));
            const bool served = rep.status == reply::ok;
            done(answer_of(std::move(rep)));
            // The sweep follows the answer, so the client does not wait for it; a file that was
            // not served starts none.
            if (served) {
                check_sessions(tunables_.clock.now());
            }
            return;
        }
        default:
            break;
    }
    if (kind == route_kind::upload && !boost::iequals(req.method, "POST")) {
        done(answer_of(reply::stock_reply(reply::bad_request)));
        return;
    }
    // The one place a request's session is looked for: its id and its own token.
    const std::string named = request_parameter(req, "qoSessionId");
    // Without an id the registry is not asked, and the reply says that the key is missing. When
    // the registry finds nothing, the reply is built from the id and does not mention the token.
    const auto slot = named.empty() ? std::nullopt : registry_.find(named, request_parameter(req, "qoSessionToken"));
    if (!slot) {
        if (kind == route_kind::upload) {
            QO_LOG(logging::error) << "Failed to get sessionId for upload";
        }
        done(answer_of(named.empty() ? text_reply(reply::bad_request, "Missing session key doRUZOSession.")
                                     : text_reply(reply::bad_request, illegal_session_text(named),
                                                  registry_.unknown_session_level(named))));
        return;
    }
    if (kind == route_kind::message) {
        message_route(*slot, path, std::move(done));
        return;
    }
    run_in_session(*slot, session_work_for(kind, std::move(req), std::move(path)), std::move(done));
}

request_handler::session_work request_handler::session_work_for(route_kind kind, request req,
                                                                std::string path) {
    // Taken on arrival and not when the lane gets to the work, so time spent in the queue does not
    // make the session look more recently used.
    const std::int64_t time = nanosecondsSinceEpoch(tunables_.clock.now());
    switch (kind) {
        case route_kind::poll:
            return [this, time, batch = std::move(req.content)](const session_slot& slot) {
                slot.session->setLastAccess(time);
                slot.session->updateTimers(time);
                registry_.mark_polled(slot.id);
                return poll_reply(*slot.session, batch);
            };
        case route_kind::upload:
            return [req = std::move(req)](const session_slot& slot) {
                return upload_reply(*slot.session, slot.id, req);
            };
        case route_kind::download:
            return [time, path](const session_slot& slot) {
                slot.session->setLastAccess(time);
                return download_reply(*slot.session, path);
            };
        case route_kind::log:
            return [this, time](const session_slot& slot) {
                slot.session->setLastAccess(time);
                return log_reply(slot.id, settings_.dataPath);
            };
        default:
            return [time, path](const session_slot& slot) {
                slot.session->setLastAccess(time);
                return command_reply(*slot.session, path);
            };
    }
}

// Returns as soon as the call is queued. The closure holds slot, work and done by value, since the
// caller's own may be gone when it runs.
void request_handler::run_in_session(const session_slot& slot, session_work work, request_done done) {
    boost::asio::post(slot.lane, [this, slot, work = std::move(work), done = std::move(done)] {
        session_answer answer;
        try {
            if (tunables_.before_session_call) {
                tunables_.before_session_call(slot.id);
            }
            // An exception left behind by one of the session's threads comes out here, so the work
            // does not run after such a failure.
            registry_.rethrow_pending(slot, session_failure_status);
            answer = work(slot);
        } catch (...) {
            answer = session_failure_reply(slot);
        }
        check_sessions(tunables_.clock.now());
        if (answer.later) {
            // The lane is free for the session's next call while the answer is made.
            boost::asio::post(file_workers_, [later = std::move(answer.later), done = std::move(done)] {
                // This can run beside the session's next calls, so later must not use session
                // state that those calls change.
                done(answer_of(later()));
            });
            return;
        }
        done(answer_of(std::move(answer.rep)));
    });
}

// The answer to a session call that failed; a failure of the session itself stops it.
reply request_handler::session_failure_reply(const session_slot& slot) {
    try {
        // Throws the current exception again to sort it by type, so this method must be called
        // from inside a catch block; with no current exception the program would terminate.
        throw;
    } catch (const DORUZOSessionException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        slot.session->stop();
        registry_.add_message(slot.id, HTTPSessionStatus::error, error.getMessage());
        return text_reply(reply::internal_server_error,
                          "HTTP Server (session id " + slot.id + "): " + error.getMessage());
    } catch (const std::bad_alloc& error) {
        // This handler must stand before the one for std::exception, from which bad_alloc derives,
        // or the session would not be stopped.
        QO_LOG(logging::error) << "Memory allocation error in session (" << slot.id << ")";
        slot.session->stop();
        registry_.add_message(slot.id, HTTPSessionStatus::error, error.what());
        return text_reply(reply::internal_server_error,
                          "HTTP Server (session id " + slot.id + "): " + memory_error_text);
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "HTTP Server: session " << slot.id << " failed: " << error.what();
        return text_reply(reply::internal_server_error, std::string("HTTP Server: ") + error.what());
    } catch (...) {
        QO_LOG(logging::error) << "HTTP Server: session " << slot.id << " failed with an unknown exception";
        return text_reply(reply::internal_server_error, "HTTP Server: <unknown exception type>");
    }
}

void request_handler::check_sessions(Clock::time_point time) {
    registry_.sweep(time);
}

std::shared_ptr<HTTPSession> request_handler::find_session(const std::string& id) const {
    return registry_.find_session(id);
}

bool request_handler::terminate_all_sessions() {
    return registry_.terminate_all();
}

void request_handler::stop() {
    // The steady clock keeps a change of the system time from altering the wait. With a limit of
    // 15000 ms, the loop makes about 300 rounds of 50 ms at most.
    const auto deadline = std::chrono::steady_clock::now() + tunables_.stop_wait_limit;
    while (!terminate_all_sessions()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            QO_LOG(logging::error) << "Request Handler: sessions did not end within "
                                   << tunables_.stop_wait_limit.count() << " ms; they are left behind.";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QO_LOG(logging::debug) << "Request Handler: Waiting for child threads to terminate in doRuzo.";
    }
}

request_handler::~request_handler() {
    // Set before the cancel is posted, so that a timer handler for which the cancel comes too late
    // still ends the chain.
    stopping_ = true;
    boost::asio::post(sweep_timer_->strand, [this] { sweep_timer_->timer.cancel(); });
    stop();
    // The lanes end before the file workers, since a session call may still hand them its later
    // work.
    executor_.join();
    file_workers_.stop();
    file_workers_.join();
}

}  // namespace kelvor::http::server
