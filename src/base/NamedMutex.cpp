/*
 * Claims a name by binding a socket to it and keeping that socket open. A name already taken
 * leaves socket_ at -1 instead of raising. The destructor gives the name back by closing the
 * socket.
 */
#include "base/NamedMutex.hpp"

#include "base/Exception.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kelvor {

NamedMutex::NamedMutex(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leading NUL: the abstract namespace, so no file is left on disk.
    if (name.size() + 1 > sizeof(address.sun_path)) {
        BOOST_THROW_EXCEPTION(QOException("Unable to create mutex."));
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Abstract names are compared over this exact length, so the unused zero bytes of sun_path
    // must not be counted.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        BOOST_THROW_EXCEPTION(QOException("Unable to create mutex."));
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        socket_ = socket;
        return;
    }
    // Saved first, as close may overwrite errno.
    const int error = errno;
    ::close(socket);
    if (error != EADDRINUSE) {
        BOOST_THROW_EXCEPTION(QOException("Unable to create mutex."));
    }
}

NamedMutex::~NamedMutex() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

// A name held by this very process counts too.
bool NamedMutex::isHeldElsewhere(const std::string& name) {
    return !NamedMutex(name).acquired();
}

}  // namespace kelvor
