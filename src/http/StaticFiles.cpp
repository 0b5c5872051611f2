// Files of the resource folder, served as they are.

#include "http/Routes.hpp"

#include "http/RequestFields.hpp"
#include "http/ResourceFolder.hpp"
#include "http/StaticFileCache.hpp"
#include "http/TextReply.hpp"

namespace kelvor::http::server {

reply static_file_reply(static_file_cache& cache, const resource_folder& resources, std::string path,
                        const std::string& extension) {
    // The query is no part of the file name: "/a.js?v=2" opens "/a.js".
    const auto question = path.rfind('?');
    if (question != std::string::npos) {
        path.erase(question);
    }
    if (has_control_characters(path)) {
        return reply::stock_reply(reply::bad_request);
    }
    reply rep;
    auto file = resources.open(path);
    // A file of exactly 262144 bytes already goes out from the file itself; one byte less and it
    // comes from the cache.
    if (file && file->size() >= send_from_file_size) {
        rep.file_body = file->take_body();
    } else if (file) {
        rep.shared_content = cache.contents(*file);
    }
    // Both stay null when the file did not open or the cache could not read it, and either case
    // ends as not_found.
    if (!rep.shared_content && !rep.file_body) {
        return reply::stock_reply(reply::not_found);
    }
    rep.status = reply::ok;
    set_static_headers(rep, extension);
    return rep;
}

}  // namespace kelvor::http::server
