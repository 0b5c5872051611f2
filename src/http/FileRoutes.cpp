// The routes that carry files: uploads into a session and downloads from it.

#include "http/Routes.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <sstream>

#include "base/DownloadBody.hpp"
#include "base/HTTPUpload.hpp"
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

// The value comes last in both commands, so the text to show can simply be appended.
const std::string message_dialog_text = "/?action=set&path=/local/msgdialog/text&format=string&data=";
const std::string message_dialog_title = "/?action=set&path=/local/msgdialog/title&format=string&data=";

}  // namespace

// Reads the form, passes its files to the session one by one and answers with one status for the
// whole request. The same status stream goes to the form reader and to each session.upload call,
// and its text serves for the dialog and for the error replies.
reply upload_reply(HTTPSession& session, const std::string& id, const request& req) {
    if (req.content.empty()) {
        QO_LOG(logging::error) << "Upload payload empty";
        session.runCommand(message_dialog_text + "Upload payload empty.\n");
        return reply::stock_reply(reply::no_content);
    }
    std::stringstream status(upload_received_text);
    const std::string content_type = header_value(req, "Content-Type").value_or("");
    const upload_form form = read_upload_form(id, content_type, req.content, status);
    // No file was left to store, so the session is not asked to upload anything.
    if (form.files.empty()) {
        session.runCommand(message_dialog_text + status.str());
        session.runCommand(message_dialog_title + "Upload failed");
        // A refused upload is a failure for the client too, not only in the message dialog.
        return text_reply(reply::bad_request, status.str());
    }
    // A file refused while the form was read is not in the list, so its refusal is counted from
    // the start. With one refused and two stored files the answer is still 400.
    UploadOutcome worst = form.refused_a_file ? UploadOutcome::refused : UploadOutcome::stored;
    try {
        for (const uploaded_file& file : form.files) {
            const UploadOutcome outcome =
                session.upload(file.field_name, file.file_name, file.content_type, file.content, req.uri, status);
            // std::max compares the enumerators' values, so this keeps the worst outcome only
            // while UploadOutcome rises from stored through refused to failed.
            worst = std::max(worst, outcome);
        }
    } catch (const QOAPIException& error) {
        // The exception ends the loop: files after this one are not tried, while earlier ones have
        // already been through session.upload.
        QO_LOG(logging::warning) << "HTTP Server: " << error.getMessage();
        return text_reply(reply::not_found, error.getMessage());
    } catch (const std::exception&) {
        return malformed_command_reply();
    }
    // The client learns from the status whether every file was stored; the page's dialog says why not.
    switch (worst) {
        case UploadOutcome::stored:
            return reply::stock_reply(reply::accepted);
        case UploadOutcome::refused:
            return text_reply(reply::bad_request, status.str(), logging::warning);
        case UploadOutcome::failed:
            // A failed file leaves the switch for the 500 reply below.
            break;
    }
    return text_reply(reply::internal_server_error, status.str());
}

namespace {

// The download's headers, once its body is known.
void add_download_headers(reply& rep, const std::string& path, const std::string& extension,
                          const std::string& file_name) {
    // The length is taken from the file body when there is one, otherwise from the content, so the
    // body must be in place before this call. Both branches below replace any headers the reply
    // already had.
    const std::string length = std::to_string(rep.file_body ? rep.file_body->size() : rep.content.size());
    // These paths get no Content-Disposition, so the reply is not marked as an attachment, and it
    // must not be cached.
    if (path.starts_with("/netlink")) {
        rep.headers = {{"Content-Length", length},
                       {"Content-Type", mime_type_for(extension)},
                       {"Cache-Control", "no-cache, no-store"}};
        return;
    }
    rep.headers = {{"Content-Length", length},
                   {"Content-Type", mime_type_for(extension)},
                   {"Content-Type", "application/force-download"},
                   {"Content-Type", "application/download"},
                   // A file without an extension keeps its name: "readme", not "readme.".
                   {"Content-Disposition",
                    attachment_disposition(extension.empty() ? file_name : file_name + "." + extension)},
                   {"Content-Transfer-Encoding", "binary"},
                   {"Cache-Control", "must-revalidate, post-check=0, pre-check=0"},
                   {"Pragma", "public"},
                   {"Expires", "0"}};
}

}  // namespace

// Asks the session for the data and answers in one of three ways: an error reply, a finished
// reply, or a function that makes the file later.
session_answer download_reply(HTTPSession& session, const std::string& path) {
    DownloadBody data;
    // Set before the call, so that a download which leaves both unchanged is named
    // "measurement.txt".
    std::string extension = "txt";
    std::string file_name = "measurement";
    reply rep;
    try {
        session.download(data, extension, file_name, path);
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning) << "HTTP Server: " << error.getMessage();
        rep.status = reply::not_found;
        rep.content = error.getMessage();
        return rep;
    } catch (const std::exception&) {
        return malformed_command_reply();
    }
    rep.status = reply::ok;
    // A file maker means that the file does not exist yet. It is asked for first, and the work is
    // put off to answer.later instead of being done during this call.
    if (DownloadBody::FileMaker maker = data.takeFileMaker()) {
        session_answer answer;
        // The function outlives this call, so it owns copies of the names and takes over the reply
        // and the maker; it holds no reference to the session. It is mutable because it fills in
        // the reply and then moves it out, which makes it good for one call.
        answer.later = [rep = std::move(rep), maker = std::move(maker), path, extension, file_name]() mutable {
            try {
                rep.file_body = maker();
            } catch (const std::runtime_error& failure) {
                QO_LOG(logging::error) << "HTTP Server: " << failure.what();
                return text_reply(reply::internal_server_error, failure.what());
            }
            add_download_headers(rep, path, extension, file_name);
            // A captured variable is not moved on return by itself; without std::move the reply
            // would be copied.
            return std::move(rep);
        };
        return answer;
    }
    // A file goes out from disk as the client takes it; written bytes move out of the stream, held once.
    rep.file_body = data.takeFile();
    // Bytes are taken only when there is no file, so a reply has one kind of body and
    // add_download_headers measures the right one.
    if (!rep.file_body) {
        rep.content = data.takeBytes();
    }
    add_download_headers(rep, path, extension, file_name);
    return rep;
}

}  // namespace kelvor::http::server
