// Files of the resource folder, served as they are.

#include "http/Routes.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/FileContents.hpp"
#include "http/RequestFields.hpp"
#include "http/TextReply.hpp"

namespace kelvor::http::server {
namespace {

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

reply static_file_reply(const std::string& resource_path, std::string path, const std::string& extension) {
    const auto question = path.rfind('?');
    if (question != std::string::npos) {
        path.erase(question);
    }
    if (has_control_characters(path)) {
        return reply::stock_reply(reply::bad_request);
    }
    reply rep;
    const auto file = resource_file(resource_path, path);
    if (!file || !readWholeFile(*file, rep.content)) {
        return reply::stock_reply(reply::not_found);
    }
    rep.status = reply::ok;
    set_static_headers(rep, extension);
    return rep;
}

}  // namespace kelvor::http::server
