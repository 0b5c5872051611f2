/*
 * Recognises an uploaded file by its content type and name, and writes its body to disk. The parts
 * are held by reference, so each method reads the caller's data as it is at the time of the call.
 */
#include "base/HTTPUpload.hpp"

#include "base/Exception.hpp"

#include <boost/throw_exception.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>

namespace kelvor {
namespace {

// The errno of the write that failed, or 0.
int writeAll(int descriptor, const std::vector<unsigned char>& body) {
    // One write may take only part of the body, so the loop goes on from the count reached so far.
    std::size_t written = 0;
    while (written < body.size()) {
        const ssize_t count = ::write(descriptor, body.data() + written, body.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return errno;
        }
        // Without this exit a write that makes no progress would repeat forever.
        if (count == 0) {
            return EIO;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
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

std::error_code HTTPUpload::writeToFile(const std::string& path) const {
    // O_EXCL makes the call fail on a name in use, so past this point the file is one created here
    // and may be removed on failure.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return {errno, std::generic_category()};
    }
    int failure = writeAll(descriptor, body_);
    // Closing can report a late write error; an earlier failure takes precedence over it.
    if (::close(descriptor) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(path.c_str());
        return {failure, std::generic_category()};
    }
    return {};
}

void HTTPUpload::installVelmarUpdate(std::stringstream& /*report*/) const {
    BOOST_THROW_EXCEPTION(
        QOException("Velmar software update is not supported from remote Web Server.", 0x8000));
}

std::string HTTPUpload::reportHead() const {
    return "Uploaded file: " + fileName_ + "\nType: " + contentType_ +
           "\nSize: " + std::to_string(body_.size()) + " bytes\n";
}

}  // namespace kelvor
