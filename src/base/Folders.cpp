/*
 * Joins, checks and creates paths. fileInsideFolder first judges the name as text and then where
 * the links on disk lead, and raises an error if either leaves the folder. createDirectories makes
 * a folder and then proves by a probe file that it can be written. Failures are raised with one
 * shared result code.
 */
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

// The path must not be empty, as back() needs a character; joinPath checks that first.
bool endsInSeparator(std::string_view path) {
    const char last = path.back();
    return last == '/' || last == '\\' || last == ':';
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Absolute or with a ".." step: the name alone already leaves the folder.
bool leavesByName(std::string_view name) {
    // front() needs a non-empty name, which fileInsideFolder ensures.
    if (isSeparator(name.front())) {
        return true;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        // Only a whole step counts: "a/../b" is refused although it would end inside, while "a..b"
        // passes.
        if (name.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Follows the links of the existing part of the path; true when it ends outside the folder.
bool leavesByLink(const std::string& folder, const std::string& joined) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The weak form also accepts paths whose last parts do not exist yet, so a file about to be
    // created can be checked.
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error) {
        // A path that cannot be resolved counts as leaving the folder.
        return true;
    }
    const fs::path target = fs::weakly_canonical(joined, error);
    if (error) {
        return true;
    }
    // Both paths are free of links by now, so comparing text is enough: from /d, the target /d/x
    // gives "x" and /e/x gives "../e/x".
    const fs::path inside = target.lexically_relative(base);
    return inside.empty() || *inside.begin() == "..";
}

}  // namespace

std::string fileInsideFolder(const std::string& folder, const std::string& fileName) {
    // An empty name means the folder itself.
    if (fileName.empty()) {
        return folder;
    }
    const std::string joined = joinPath(folder, fileName);
    if (leavesByName(fileName) || leavesByLink(folder, joined)) {
        BOOST_THROW_EXCEPTION(QOException("File name '" + quotedPath(fileName) +
                                              "' is not a relative path inside '" + quotedPath(folder) + "'.",
                                          FILE_ACCESS_ERROR));
    }
    return joined;
}

std::string joinPath(std::string_view left, std::string_view right) {
    // With one side empty the other is returned unchanged, so no separator is added that would
    // turn a relative name into an absolute one.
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

// Failure is reported by exception; the result is true whenever the call returns.
bool createDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        BOOST_THROW_EXCEPTION(QOException(
            "Could not create directory '" + quotedPath(path) + "'. " + error.message(), FILE_ACCESS_ERROR));
    }
    // An existing folder is no error for create_directories, so write access has to be tested
    // separately.
    if (!isWritableDirectory(path)) {
        BOOST_THROW_EXCEPTION(
            QOException("Could not access directory '" + quotedPath(path) + "'.", FILE_ACCESS_ERROR));
    }
    return true;
}

bool isWritableDirectory(const std::string& path) {
    // A probe of our own: a file the user keeps in the folder is never touched.
    std::string probe = joinPath(path, ".qoWriteProbe-XXXXXX");
    // mkstemp replaces the X's in probe itself, so the unlink below removes exactly the file
    // created here.
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace kelvor
