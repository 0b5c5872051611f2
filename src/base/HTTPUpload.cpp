#include "base/HTTPUpload.hpp"

#include "base/Exception.hpp"

#include <boost/throw_exception.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

namespace kelvor {
namespace {

bool writeAll(int descriptor, const std::vector<unsigned char>& body) {
    std::size_t written = 0;
    while (written < body.size()) {
        const ssize_t count = ::write(descriptor, body.data() + written, body.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool HTTPUpload::isSoftwareUpdate() const {
    static const std::regex updateArchive("Velmar.*\\.tar");
    const bool archiveType = contentType_ == "application/x-tar" || contentType_ == "application/tar" ||
                             contentType_ == "application/octet-stream";
    return !body_.empty() && archiveType && std::regex_match(fileName_, updateArchive);
}

bool HTTPUpload::isSettingsFile() const {
    return !body_.empty() && contentType_ == "text/xml" && fileName_.ends_with(".xml");
}

bool HTTPUpload::writeToFile(const std::string& path) const {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    const bool written = writeAll(descriptor, body_);
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

void HTTPUpload::installVelmarUpdate(std::stringstream& /*report*/) const {
    BOOST_THROW_EXCEPTION(
        QOException("Velmar software update is not supported from remote Web Server.", 0x8000));
}

}  // namespace kelvor
