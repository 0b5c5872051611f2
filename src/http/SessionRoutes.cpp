// The routes that run browser commands in a session.

#include "http/Routes.hpp"

#include <boost/lexical_cast.hpp>

#include <stdexcept>

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "http/TextReply.hpp"
#include "model/CmdParser.hpp"
#include "session/HTTPSession.hpp"

namespace kelvor::http::server {

// Content-Length is measured when the headers are set, so the content has to be in place before
// that call.
reply poll_reply(HTTPSession& session, const std::string& batch) {
    HTTPSession::BinaryOutput no_binary_output;
    reply rep;
    rep.content = session.pollUpdates(no_binary_output, batch);
    rep.status = reply::ok;
    set_dynamic_headers(rep);
    return rep;
}

// A command that runs gives ok and no text; a QOAPIException gives not_found with its message as
// the content. Any other standard exception is sorted by type in malformed_command_reply.
reply command_reply(HTTPSession& session, const std::string& path) {
    reply rep;
    try {
        session.runCommand(path);
        rep.status = reply::ok;
    } catch (const QOAPIException& error) {
        QO_LOG(logging::error) << "HTTP Server: " << error.getMessage();
        rep.status = reply::not_found;
        rep.content = error.getMessage();
    } catch (const std::exception&) {
        // This reply already has its headers from text_reply, so it skips set_command_headers and
        // its max-age.
        return malformed_command_reply();
    }
    set_command_headers(rep);
    return rep;
}

// Call this only while an exception is being handled: the bare throw raises that exception again,
// and without one the program terminates. A type that no handler here names passes on to the
// caller.
reply malformed_command_reply() {
    try {
        throw;
    } catch (const EmptyCommandKey& error) {
        return text_reply(reply::bad_request, error.what());
    } catch (const std::out_of_range&) {
        // The command parser's word for a key without a value: the client's fault, not the server's.
        return text_reply(reply::bad_request,
                          "Bad command: every key of the query needs a value (key=value&...).");
    } catch (const boost::bad_lexical_cast&) {
        return text_reply(reply::bad_request, "Bad command: a number or flag of the query does not read.");
    } catch (const BadCommandValue& error) {
        return text_reply(reply::bad_request, error.what());
    }
}

}  // namespace kelvor::http::server
