#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

// A regular file opened for sending, read front to back in blocks so that a download of any size holds one
// block in memory. The last element of the path is never followed as a link. The size is taken when the
// file is opened and no more is read, so a length announced from it stays true when the file grows.
class FileBody {
public:
    // Nothing when the path names no regular file (a link, a folder, a device) or it cannot be opened.
    static std::unique_ptr<FileBody> open(const std::string& path);
    // Takes over a descriptor opened for reading a regular file of this size.
    static std::unique_ptr<FileBody> adopt(int descriptor, std::uint64_t size);
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;

    std::uint64_t size() const { return size_; }
    std::uint64_t remaining() const { return size_ - read_; }

    // The next bytes, at most `capacity`; 0 once the size is read. Raises std::runtime_error when the file
    // cannot be read or ends early (it shrank after opening).
    std::size_t read(char* into, std::size_t capacity);
    // Sends the next bytes straight from the file to a non-blocking socket (sendfile: they never pass
    // through this process) as far as the socket takes them now; 0 when it takes none. Raises
    // std::runtime_error as read does, and when the socket fails. A body is sent or read, not both.
    std::size_t sendTo(int socket);

private:
    FileBody(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_;
    std::uint64_t size_;
    std::uint64_t read_ = 0;
};

}  // namespace kelvor
