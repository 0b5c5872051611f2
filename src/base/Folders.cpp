#include "base/Folders.hpp"

#include "base/Exception.hpp"
#include "base/QuotedPath.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kelvor {

namespace {

// "Can't open file or read from it".
constexpr int32_t FILE_ACCESS_ERROR = 0x8011;

bool endsInSeparator(std::string_view path) {
    const char last = path.back();
    return last == '/' || last == '\\' || last == ':';
}

}  // namespace

std::string joinPath(std::string_view left, std::string_view right) {
    if (left.empty() || right.empty()) {
        return std::string(left.empty() ? right : left);
    }
    std::string joined(left);
    if (!endsInSeparator(left)) {
        joined += '/';
    }
    joined += right;
    return joined;
}

bool createDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        BOOST_THROW_EXCEPTION(QOException(
            "Could not create directory '" + quotedPath(path) + "'. " + error.message(), FILE_ACCESS_ERROR));
    }
    if (!isWritableDirectory(path)) {
        BOOST_THROW_EXCEPTION(
            QOException("Could not access directory '" + quotedPath(path) + "'.", FILE_ACCESS_ERROR));
    }
    return true;
}

bool isWritableDirectory(const std::string& path) {
    // A probe of our own: a file the user keeps in the folder is never touched.
    std::string probe = joinPath(path, ".qoWriteProbe-XXXXXX");
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace kelvor
