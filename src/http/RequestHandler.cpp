#include "http/RequestHandler.hpp"

#include <filesystem>
#include <new>

#include "base/Exception.hpp"
#include "base/FileContents.hpp"
#include "base/Logging.hpp"
#include "base/UrlDecode.hpp"
#include "client/QOAPIException.hpp"
#include "dialog/AsyncMulticastDiscovery.hpp"
#include "http/ConnectionSupport.hpp"
#include "http/MimeTypes.hpp"
#include "http/RequestFields.hpp"
#include "http/TextReply.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionStatus.hpp"

namespace kelvor::http::server {
namespace {

constexpr const char* memory_error_text =
    "Memory allocation Error. Often caused by high memory usage due to very high sampling rates for big "
    "windows sizes.";

// Interface mask of every kind of network adapter, and the ports the discovery asks on.
constexpr std::uint32_t discovery_interfaces = 15;
const std::vector<std::uint16_t> discovery_ports = {8019, 8017};

// The file of the resource folder a static path names, or nothing when it lies outside the folder or is
// not a regular file.
std::optional<std::filesystem::path> resource_file(const std::string& resource_folder,
                                                   const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::weakly_canonical(resource_folder, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path file = fs::weakly_canonical(resource_folder + path, error);
    if (error || !fs::is_regular_file(file, error)) {
        return std::nullopt;
    }
    const auto [root_end, file_rest] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (root_end != root.end()) {
        return std::nullopt;
    }
    return file;
}

}  // namespace

request_handler::request_handler(double session_timeout_seconds, const WebServerProperties& properties,
                                 request_handler_settings settings)
    : session_timeout_us_(static_cast<std::int64_t>(session_timeout_seconds * 1000000.0)),
      settings_(properties),
      tunables_(std::move(settings)),
      ui_name_("default_ui"),
      discovery_(
          std::make_unique<AsyncMulticastDiscovery>(exception_sink_, discovery_interfaces, discovery_ports)) {
    QO_LOG(logging::status) << "HTML source for WebServer: " << settings_.resourcePath;
    if (settings_.discovery) {
        discovery_->start();
    }
}

std::int64_t request_handler::now() const {
    if (tunables_.clock) {
        return tunables_.clock();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool request_handler::url_decode(const std::string& in, std::string& out) {
    return decodeUrl(in, out);
}

bool request_handler::handle_request(const request& req, reply& rep) {
    // Whatever a request runs into is answered here; it never reaches the connection and the I/O loop.
    try {
        if (!detail::is_get_or_post(req.method)) {
            return false;
        }
        std::string path;
        if (!url_decode(req.uri, path) || path.empty() || path.front() != '/' ||
            path.find("..") != std::string::npos) {
            rep = reply::stock_reply(reply::bad_request);
            return false;
        }
        const std::int64_t time = now();
        if (path == "/ws") {
            if (!origin_allowed(req)) {
                rep = reply::stock_reply(reply::forbidden);
                return false;
            }
            websocket_handshake(req, rep);
            return true;
        }
        if (path == "/") {
            if (!origin_allowed(req)) {
                rep = reply::stock_reply(reply::forbidden);
                return false;
            }
            create_session(req, rep, time);
            check_sessions(time);
            return false;
        }
        if (path.starts_with("/message")) {
            if (!origin_allowed(req)) {
                rep = reply::stock_reply(reply::forbidden);
                return false;
            }
            message_route(req, rep, path);
            return false;
        }
        run_session_routes(req, rep, path, time);
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "HTTP Server: request for " << detail::path_for_log(req.uri)
                               << " failed: " << detail::describe_exception(std::current_exception());
        rep = text_reply(reply::internal_server_error, std::string("HTTP Server: ") + error.what());
    } catch (...) {
        QO_LOG(logging::error) << "HTTP Server: request for " << detail::path_for_log(req.uri)
                               << " failed with an unknown exception";
        rep = text_reply(reply::internal_server_error, "HTTP Server: <unknown exception type>");
    }
    return false;
}

void request_handler::run_session_routes(const request& req, reply& rep, std::string& path,
                                         std::int64_t now) {
    std::string id;
    route_end end = route_end::sweep;
    {
        std::shared_lock lock(registry_mutex_);
        try {
            end = dispatch_session_route(req, rep, path, now, id);
        } catch (const DORUZOSessionException& error) {
            QO_LOG(logging::error) << getExceptionMessage(error);
            stop_session(id);
            rep = text_reply(reply::internal_server_error,
                             "HTTP Server (session id " + id + "): " + error.getMessage());
            add_session_message(id, HTTPSessionStatus::error, error.getMessage());
        } catch (const std::bad_alloc& error) {
            QO_LOG(logging::error) << "Memory allocation error in session (" << id << ")";
            stop_session(id);
            rep = text_reply(reply::internal_server_error,
                             "HTTP Server (session id " + id + "): " + memory_error_text);
            add_session_message(id, HTTPSessionStatus::error, error.what());
        }
    }
    if (end == route_end::sweep) {
        check_sessions(now);
    }
}

request_handler::route_end request_handler::dispatch_session_route(const request& req, reply& rep,
                                                                   std::string& path, std::int64_t now,
                                                                   std::string& id) {
    if (path.starts_with("/pollAJAX")) {
        if (!origin_allowed(req)) {
            rep = reply::stock_reply(reply::forbidden);
            return route_end::no_sweep;
        }
        return poll_route(req, rep, now, id);
    }
    if (path.starts_with("/upload")) {
        if (!origin_allowed(req)) {
            rep = reply::stock_reply(reply::forbidden);
            return route_end::no_sweep;
        }
        return upload_route(req, rep, id);
    }
    if (path.ends_with("/")) {
        path += "index.html";
    }
    const std::string extension = file_extension(path);
    if (path.starts_with("/download") || path.starts_with("/netlink")) {
        if (!origin_allowed(req)) {
            rep = reply::stock_reply(reply::forbidden);
            return route_end::no_sweep;
        }
        return download_route(req, rep, path, now, id);
    }
    if (path.starts_with("/log")) {
        return log_route(req, rep, now, id);
    }
    if (path.starts_with("/help")) {
        return help_route(path, rep);
    }
    if (extension.empty()) {
        if (!origin_allowed(req)) {
            rep = reply::stock_reply(reply::forbidden);
            return route_end::no_sweep;
        }
        return command_route(req, rep, path, now, id);
    }
    static_file_route(path, extension, rep);
    return rep.status == reply::ok ? route_end::sweep : route_end::no_sweep;
}

request_handler::route_end request_handler::poll_route(const request& req, reply& rep, std::int64_t now,
                                                       std::string& id) {
    if (!get_session_id(req, rep, sessions_, id)) {
        return route_end::no_sweep;
    }
    const auto& session = sessions_.at(id);
    session->setLastAccess(now);
    session->updateTimers(now);
    rethrow_pending(id, "Exception in one of the session threads, will terminate the session.\n");
    std::stringstream answer;
    HTTPSession::BinaryOutput no_binary_output;
    session->pollAJAX(answer, no_binary_output, req.content);
    rep.status = reply::ok;
    rep.content = answer.str();
    set_dynamic_headers(rep);
    return route_end::sweep;
}

request_handler::route_end request_handler::command_route(const request& req, reply& rep,
                                                          const std::string& path, std::int64_t now,
                                                          std::string& id) {
    if (!get_session_id(req, rep, sessions_, id)) {
        return route_end::no_sweep;
    }
    try {
        const auto& session = sessions_.at(id);
        session->setLastAccess(now);
        rethrow_pending(id, "Exception in one of the session threads, will terminate the session.\n");
        session->linkSVG(path);
        rep.status = reply::ok;
        rep.content.clear();
    } catch (const QOAPIException& error) {
        QO_LOG(logging::error) << "HTTP Server: " << error.getMessage();
        rep.status = reply::not_found;
        rep.content = error.getMessage();
    }
    set_command_headers(rep);
    return route_end::sweep;
}

void request_handler::static_file_route(std::string path, const std::string& extension, reply& rep) const {
    const auto question = path.rfind('?');
    if (question != std::string::npos) {
        path.erase(question);
    }
    if (has_control_characters(path)) {
        rep = reply::stock_reply(reply::bad_request);
        return;
    }
    const auto file = resource_file(settings_.resourcePath, path);
    if (!file || !readWholeFile(*file, rep.content)) {
        rep = reply::stock_reply(reply::not_found);
        return;
    }
    rep.status = reply::ok;
    set_static_headers(rep, extension);
}

void request_handler::rethrow_pending(const std::string& id, const std::string& status_text) {
    report_discovery_failure();
    const auto session = sessions_.find(id);
    if (session == sessions_.end()) {
        return;
    }
    try {
        session->second->exceptionSink().rethrowPending();
    } catch (const QOException& error) {
        const std::string report = getExceptionMessage(error);
        QO_LOG(logging::error) << "Exception in one of the session threads, will terminate the session.\n"
                               << report;
        add_session_message(id, HTTPSessionStatus::error, status_text + report);
        BOOST_THROW_EXCEPTION(DORUZOSessionException(error));
    } catch (const std::bad_alloc&) {
        QO_LOG(logging::error) << "Memory allocation error in session (" << id << ")";
        BOOST_THROW_EXCEPTION(DORUZOSessionException(memory_error_text));
    } catch (...) {
        const char* text = "Unknown exception in one of the session threads, will terminate the process.";
        QO_LOG(logging::error) << text;
        add_session_message(id, HTTPSessionStatus::error, text);
        throw;
    }
}

void request_handler::stop_session(const std::string& id) {
    if (id.empty()) {
        return;
    }
    const auto session = sessions_.find(id);
    if (session != sessions_.end()) {
        session->second->stop();
    }
}

void request_handler::add_session_message(const std::string& id, int32_t kind, const std::string& text) {
    const auto status = statuses_.find(id);
    if (status != statuses_.end()) {
        status->second->addMessage(kind, text);
    }
}

std::shared_ptr<HTTPSession> request_handler::find_session(const std::string& id) const {
    std::shared_lock lock(registry_mutex_);
    const auto session = sessions_.find(id);
    return session == sessions_.end() ? nullptr : session->second;
}

}  // namespace kelvor::http::server
