/*
 * Fills in status, text and headers for the replies of the routes. The setters differ only in
 * content type and caching rule and share one helper, which measures the body; the reply must
 * therefore have its content before its headers are set.
 */
#include "http/TextReply.hpp"

#include "base/Logging.hpp"
#include "http/MimeTypes.hpp"

namespace kelvor::http::server {
namespace {

void set_headers(reply& rep, const std::string& content_type, const char* cache_control) {
    const std::uint64_t length = rep.file_body ? rep.file_body->size() : rep.body().size();
    // The assignment replaces headers set earlier, so a second call leaves no duplicates. A null
    // cache_control leaves Cache-Control out.
    rep.headers = {{"Content-Length", std::to_string(length)}, {"Content-Type", content_type}};
    if (cache_control != nullptr) {
        rep.headers.push_back({"Cache-Control", cache_control});
    }
}

}  // namespace

reply text_reply(std::int32_t status, const std::string& text, logging::severity_level level) {
    QO_LOG(level) << text;
    reply rep;
    rep.status = status;
    rep.content = text;
    set_headers(rep, mime_type_for(""), nullptr);
    return rep;
}

void set_dynamic_headers(reply& rep) {
    set_headers(rep, mime_type_for("xml"), "no-cache, no-store");
}

void set_command_headers(reply& rep) {
    set_headers(rep, mime_type_for(""), "max-age=2000, must-revalidate");
}

void set_static_headers(reply& rep, const std::string& extension) {
    set_headers(rep, mime_type_for(extension), "max-age=20000, must-revalidate");
}

}  // namespace kelvor::http::server
