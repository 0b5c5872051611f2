#pragma once

// The answers of the routes, one job each. The session routes run on the session's lane; the others on
// the I/O thread.

#include "http/Reply.hpp"
#include "http/Request.hpp"

#include <functional>
#include <string>

namespace kelvor {
class HTTPSession;
}

namespace kelvor::http::server {

class resource_folder;
class static_file_cache;

// A session route's answer: ready, or, where the session handed over work that takes long (an archive to
// build), that work, which makes the answer away from the session's lane.
struct session_answer {
    session_answer() = default;
    // A ready answer.
    session_answer(reply ready) : rep(std::move(ready)) {}  // NOLINT(google-explicit-constructor)

    reply rep;
    std::function<reply()> later;
};

// A batch of browser commands; the answer holds the update fragments of what changed.
reply poll_reply(HTTPSession& session, const std::string& batch);
// One browser command (a path without a file extension).
reply command_reply(HTTPSession& session, const std::string& path);
// The files of a multipart upload form, handed to the session.
reply upload_reply(HTTPSession& session, const std::string& id, const request& req);
// What a page element of the session writes (/download, /netlink); a file the element has made later
// (an archive) is made by the answer's later work.
session_answer download_reply(HTTPSession& session, const std::string& path);
// The answer to a browser command that does not parse (a key without a value, an unreadable number, a
// value out of range): the client's fault, so a 400 with the reason. Call it inside a catch block; it
// rethrows what is no such fault.
reply malformed_command_reply();

// The answer to a WebSocket upgrade request.
reply websocket_handshake_reply(const request& req);
// The session's API command log as a page.
reply log_reply(const std::string& id, const std::string& data_path);
// The online help, all sections or those a query names.
reply help_reply(const std::string& path, const std::string& resource_path, const resource_folder& resources);
// A regular file inside the resource folder, its contents shared with the cache.
reply static_file_reply(static_file_cache& cache, const resource_folder& resources, std::string path,
                        const std::string& extension);

}  // namespace kelvor::http::server
