/*
 * Wraps a descriptor and counts the bytes handed out in read_, so that remaining() bounds each
 * request. The object owns the descriptor and closes it when destroyed. Both read and sendTo retry
 * calls interrupted by a signal and raise an error if the file ends before the announced size.
 */
#include "base/FileBody.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kelvor {

std::unique_ptr<FileBody> FileBody::open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below like any other non-file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    // The type is checked on the open descriptor, not on the path, so it holds for the very file
    // that will be read.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileBody>(new FileBody(descriptor, static_cast<std::uint64_t>(status.st_size)));
}

// Nothing is checked here: the caller vouches for the descriptor and size, and the object closes
// it from now on.
std::unique_ptr<FileBody> FileBody::adopt(int descriptor, std::uint64_t size) {
    return std::unique_ptr<FileBody>(new FileBody(descriptor, size));
}

FileBody::~FileBody() {
    ::close(descriptor_);
}

std::size_t FileBody::read(char* into, std::size_t capacity) {
    // Compared in 64 bits before narrowing, so a large remainder is not cut off first.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remaining()));
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t count = ::read(descriptor_, into + got, wanted - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::runtime_error(std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (count == 0) {
            throw std::runtime_error("the file ended before its size");
        }
        got += static_cast<std::size_t>(count);
    }
    // Counted only once the whole block has arrived; an error leaves read_ as it was.
    read_ += got;
    return got;
}

std::size_t FileBody::sendTo(int socket) {
    for (;;) {
        // sendfile takes its position from this offset and does not move the descriptor's own,
        // which read relies on. That is why the two cannot be mixed on one body.
        auto offset = static_cast<off_t>(read_);
        const ssize_t count = ::sendfile(socket, descriptor_, &offset, static_cast<std::size_t>(remaining()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full: the caller tries again when it is writable. remaining() tells
            // this 0 from the one at the end.
            return 0;
        }
        if (count < 0) {
            throw std::runtime_error(std::string("cannot send the file: ") + std::strerror(errno));
        }
        if (count == 0 && remaining() > 0) {
            throw std::runtime_error("the file ended before its size");
        }
        read_ += static_cast<std::uint64_t>(count);
        return static_cast<std::size_t>(count);
    }
}

}  // namespace kelvor
