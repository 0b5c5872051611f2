// The routes of the request handler that carry files: uploads into a session and downloads from it.

#include "http/RequestHandler.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <sstream>

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "http/ContentDisposition.hpp"
#include "http/MimeTypes.hpp"
#include "http/RequestFields.hpp"
#include "http/TextReply.hpp"
#include "http/UploadForm.hpp"
#include "session/HTTPSession.hpp"

namespace kelvor::http::server {
namespace {

// Moves files between a request and the session it names. Both routes first let get_session_id
// settle the id and return when it fails, because the later sessions_.at(id) needs an existing
// entry. An upload is split into files by read_upload_form and given to the session one file at a
// time; a download is written by the session into a stream and then wrapped in headers. The
// returned route_end is sweep after a successful download and no_sweep otherwise.
const std::string message_dialog_text = "/?action=set&path=/local/msgdialog/text&format=string&data=";
// The value is appended to the end of these commands, so data= must stay their last field.
const std::string message_dialog_title = "/?action=set&path=/local/msgdialog/title&format=string&data=";

}  // namespace

request_handler::route_end request_handler::upload_route(const request& req, reply& rep, std::string& id) {
    if (!boost::iequals(req.method, "POST")) {
        rep = reply::stock_reply(reply::bad_request);
        return route_end::no_sweep;
    }
    if (!get_session_id(req, rep, sessions_, id)) {
        QO_LOG(logging::error) << "Failed to get sessionId for upload";
        return route_end::no_sweep;
    }
    // An empty body is not answered with an error status: the client gets no_content, and the
    // reason goes to the session's message dialog.
    if (req.content.empty()) {
        QO_LOG(logging::error) << "Upload payload empty";
        sessions_.at(id)->linkSVG(message_dialog_text + "Upload payload empty.\n");
        rep = reply::stock_reply(reply::no_content);
        return route_end::no_sweep;
    }
    std::stringstream status(upload_received_text);
    // True means that the form held at least one file. The status text is sent to the client only
    // in the other case.
    if (handle_upload(id, req, rep, status)) {
        rep = reply::stock_reply(reply::accepted);
    } else {
        // A refused upload is a failure for the client too, not only in the message dialog.
        rep = text_reply(reply::bad_request, status.str());
    }
    return route_end::no_sweep;
}

bool request_handler::handle_upload(const std::string& id, const request& req, reply&,
                                    std::stringstream& status) {
    const std::string content_type = header_value(req, "Content-Type").value_or("");
    std::vector<uploaded_file> files = read_upload_form(id, content_type, req.content, status);
    const auto& session = sessions_.at(id);
    if (files.empty()) {
        session->linkSVG(message_dialog_text + status.str());
        session->linkSVG(message_dialog_title + "Upload failed");
        return false;
    }
    for (const uploaded_file& file : files) {
        // Checked again before each file, because a session thread can fail in between. If that
        // happens after the first of three files, the first has been handed over and the other two
        // are not.
        rethrow_pending(id, "Exception in one of the session threads, will terminate the session.\n");
        session->upload(file.field_name, file.file_name, file.content_type, file.content, req.uri, status);
    }
    return true;
}

request_handler::route_end request_handler::download_route(const request& req, reply& rep,
                                                           const std::string& path, std::int64_t now,
                                                           std::string& id) {
    if (!get_session_id(req, rep, sessions_, id)) {
        return route_end::no_sweep;
    }
    const auto& session = sessions_.at(id);
    // Set before the download is tried, so a failed one counts as use of the session too.
    session->setLastAccess(now);
    std::stringstream data;
    // These stand unless the session's download sets others; together they give the name
    // measurement.txt.
    std::string extension = "txt";
    std::string file_name = "measurement";
    // Stands outside the try, so a failure of a session thread leaves this method and is not
    // turned into the not_found reply below.
    rethrow_pending(id, "Exception in one of the session threads, will terminate the session.\n");
    try {
        session->download(data, extension, file_name, path);
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning) << "HTTP Server: " << error.getMessage();
        rep.status = reply::not_found;
        rep.content = error.getMessage();
        rep.headers.clear();
        return route_end::no_sweep;
    }
    rep.status = reply::ok;
    rep.content = data.str();
    const std::string length = std::to_string(rep.content.size());
    // These paths get no Content-Disposition, so the answer is not offered as a named attachment.
    if (path.starts_with("/netlink")) {
        rep.headers = {{"Content-Length", length},
                       {"Content-Type", mime_type_for(extension)},
                       {"Cache-Control", "no-cache, no-store"}};
        return route_end::sweep;
    }
    rep.headers = {{"Content-Length", length},
                   {"Content-Type", mime_type_for(extension)},
                   {"Content-Type", "application/force-download"},
                   {"Content-Type", "application/download"},
                   {"Content-Disposition", attachment_disposition(file_name + "." + extension)},
                   {"Content-Transfer-Encoding", "binary"},
                   {"Cache-Control", "must-revalidate, post-check=0, pre-check=0"},
                   {"Pragma", "public"},
                   {"Expires", "0"}};
    return route_end::sweep;
}

}  // namespace kelvor::http::server
