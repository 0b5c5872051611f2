/*
 * Finds the file a path names below the resource folder by resolving both to canonical form and
 * comparing them.
 */
#include "http/ResourceFile.hpp"

#include <algorithm>

namespace kelvor::http::server {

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
    // Compares whole path elements: with root /srv/www, the file /srv/www2/a differs at the last
    // root element and is refused.
    const auto [root_end, file_rest] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (root_end != root.end()) {
        return std::nullopt;
    }
    return file;
}

}  // namespace kelvor::http::server
