#pragma once

#include "base/FileBody.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::http::server {

// One regular file of the resource folder, open for reading; its size and modification time come from the
// one status call made when it was opened.
class resource_file {
public:
    resource_file(int descriptor, std::string relative_path, std::uint64_t size, std::int64_t modified_ns);
    ~resource_file();
    resource_file(resource_file&& other) noexcept;
    resource_file& operator=(resource_file&&) = delete;
    resource_file(const resource_file&) = delete;
    resource_file& operator=(const resource_file&) = delete;

    // The path below the folder, without a leading '/': the same file always has the same one.
    const std::string& relative_path() const { return relative_path_; }
    std::uint64_t size() const { return size_; }
    std::int64_t modified_ns() const { return modified_ns_; }

    // The whole file from its start; false when it cannot be read. A file that shrank while read keeps
    // what arrived.
    bool read_all(std::string& into) const;
    // The file as a body that the connection sends without a copy; this object is left without it.
    std::unique_ptr<FileBody> take_body();

private:
    int descriptor_;
    std::string relative_path_;
    std::uint64_t size_;
    std::int64_t modified_ns_;
};

// The folder the static routes serve, resolved and opened once when the server starts. A file is opened
// beneath it in one call, the kernel refusing ".." and links that lead out of it (absolute links too),
// instead of resolving the whole chain of the path for every request.
class resource_folder {
public:
    explicit resource_folder(const std::string& folder);
    ~resource_folder();
    resource_folder(const resource_folder&) = delete;
    resource_folder& operator=(const resource_folder&) = delete;

    // The regular file a request path ("/css/a.css") names, or nothing when there is none or it lies
    // outside the folder.
    std::optional<resource_file> open(std::string_view path) const;

private:
    std::optional<resource_file> open_resolving_each_time(const std::string& relative) const;

    // The folder's canonical path, for kernels without confined opens.
    std::string root_;
    // O_PATH descriptor of the folder, -1 when it could not be opened.
    int descriptor_;
};

}  // namespace kelvor::http::server
