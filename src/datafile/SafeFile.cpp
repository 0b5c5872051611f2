/*
 * Writes files under temporary names and gives them their final name only after a checked flush
 * and close, so a failed write does not appear as a finished file. DescriptorBuffer carries stream
 * output to a descriptor and remembers the first error. AtomicOutputFile uses it for files written
 * in one go, PartFile for files that are closed and reopened for appending. Both end in a rename,
 * which by default refuses an existing target.
 */
#include "datafile/SafeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "base/Exception.hpp"
#include "datafile/DataFileNames.hpp"
#include "datafile/TargetWriteLock.hpp"

namespace kelvor {

void raiseFileError(const std::string& action, const std::string& path, int error) {
    BOOST_THROW_EXCEPTION(QOException(action + " '" + path + "' failed: " + std::strerror(error)));
}

// ---- DescriptorBuffer

DescriptorBuffer::DescriptorBuffer(int descriptor, std::size_t bufferSize)
    : descriptor_(descriptor), buffer_(bufferSize) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// A write may take only part of the data, so the loop continues from where it stopped, and an
// interrupted call is retried. Any other error stays in error_, after which later calls write
// nothing and return false.
bool DescriptorBuffer::writeAll(const char* data, std::size_t size) {
    while (size > 0 && error_ == 0) {
        const ssize_t done = ::write(descriptor_, data, size);
        if (done < 0) {
            if (errno != EINTR) {
                error_ = errno;
            }
            continue;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        written_ += static_cast<uint64_t>(done);
    }
    return error_ == 0;
}

bool DescriptorBuffer::flushBuffer() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = writeAll(pbase(), pending);
    // The buffer is emptied even after a failure; the lost bytes stay noticeable through error_.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!flushBuffer()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // not_eof() keeps a successful flush called with eof from looking like a failure.
    return traits_type::not_eof(c);
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize count) {
    const auto size = static_cast<std::size_t>(count);
    if (size == 0) {
        // An empty block may come with no buffer at all (an empty vector's data).
        return 0;
    }
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), data, size);
        pbump(static_cast<int>(size));
        return count;
    }
    // Large blocks go straight to the file.
    if (!flushBuffer() || !writeAll(data, size)) {
        return 0;
    }
    return count;
}

// ---- AtomicOutputFile

namespace {

// The temporary file shares the target's folder because a rename cannot cross file systems:
// out/a.mat gives out/.a.mat.XXXXXX.
std::string temporarySibling(const std::string& finalPath) {
    const auto slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

void closeChecked(int& descriptor, const std::string& path) {
    const int result = ::close(descriptor);
    // Cleared before the error is raised, so no destructor closes the number again after it may
    // have been reused.
    descriptor = -1;
    if (result != 0) {
        raiseFileError("Closing", path, errno);
    }
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string finalPath)
    : finalPath_(std::move(finalPath)), tempPath_(temporarySibling(finalPath_)), stream_(nullptr) {
    // mkstemp replaces the X characters in tempPath_ with the name it chose, and creates the file
    // for the owner only; the mode is widened below.
    descriptor_ = ::mkstemp(tempPath_.data());
    if (descriptor_ < 0) {
        raiseFileError("Creating", tempPath_, errno);
    }
    ::fchmod(descriptor_, 0644);
    buffer_ = std::make_unique<DescriptorBuffer>(descriptor_);
    stream_.rdbuf(buffer_.get());
}

AtomicOutputFile::~AtomicOutputFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
    }
}

void AtomicOutputFile::closeForRename() {
    // The flush is what finds errors in bytes still buffered. A stream that failed without a
    // system error is reported as EIO.
    if (!buffer_->flushBuffer() || !stream_) {
        raiseFileError("Writing", finalPath_, buffer_->error() ? buffer_->error() : EIO);
    }
    closeChecked(descriptor_, finalPath_);
}

void AtomicOutputFile::commit() {
    closeForRename();
    renameNoReplace(tempPath_, finalPath_);
    // An empty name tells the destructor that there is no temporary file left to remove.
    tempPath_.clear();
}

void AtomicOutputFile::commitReplacing() {
    closeForRename();
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        raiseFileError("Renaming to", finalPath_, errno);
    }
    tempPath_.clear();
}

void replaceFileContents(const std::string& path, std::string_view contents) {
    // Declared before the file, so it is destroyed after it and covers the whole replacement. If
    // writing fails, the old contents remain and the temporary file is removed.
    const TargetWriteLock turn(path);
    AtomicOutputFile file(path);
    file.stream().write(contents.data(), static_cast<std::streamsize>(contents.size()));
    file.commitReplacing();
}

// ---- PartFile

PartFile::PartFile(std::string tempPath, std::string finalPath)
    : tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)), stream_(nullptr) {}

PartFile::~PartFile() {
    abandon();
}

void PartFile::open() {
    if (descriptor_ >= 0) {
        return;
    }
    descriptor_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
        raiseFileError("Opening", tempPath_, errno);
    }
    struct stat status {};
    ::fstat(descriptor_, &status);
    // The file may hold text from an earlier opening, and O_APPEND adds after it, so counting
    // starts from the present size.
    startSize_ = static_cast<uint64_t>(status.st_size);
    buffer_ = std::make_unique<DescriptorBuffer>(descriptor_, 1 << 18);
    stream_.rdbuf(buffer_.get());
    // The stream has no buffer while closed, which sets its bad state; clearing it makes the
    // reopened stream usable.
    stream_.clear();
}

uint64_t PartFile::size() const {
    return descriptor_ >= 0 ? startSize_ + buffer_->written() : 0;
}

void PartFile::close() {
    if (descriptor_ < 0) {
        return;
    }
    if (!buffer_->flushBuffer() || !stream_) {
        const int error = buffer_->error() ? buffer_->error() : EIO;
        // The descriptor is still open when this raises; abandon(), also called by the destructor,
        // closes it.
        raiseFileError("Writing", tempPath_, error);
    }
    stream_.rdbuf(nullptr);
    closeChecked(descriptor_, tempPath_);
}

// Drops whatever is still buffered and leaves the temporary file on disk for the caller to keep or
// delete.
void PartFile::abandon() noexcept {
    if (descriptor_ >= 0) {
        stream_.rdbuf(nullptr);
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

void PartFile::finish() {
    close();
    // A part that was never opened has no temporary file, and then there is nothing to rename.
    if (::access(tempPath_.c_str(), F_OK) == 0) {
        renameNoReplace(tempPath_, finalPath_);
    }
}

// ---- folders and renames

void renameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the check for an existing target and the rename one step, so a file
    // created in between cannot be overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        raiseFileError("Renaming to", to, errno);
    }
}

uint64_t createNumberedDirectory(const std::string& directory, const std::string& baseName,
                                 uint64_t counter) {
    boost::system::error_code error;
    boost::filesystem::create_directories(directory, error);
    if (error) {
        raiseFileError("Creating folder", directory, error.value());
    }
    for (;; ++counter) {
        const std::string path = directory + "/" + numberedDirectoryName(baseName, counter);
        // mkdir itself tests whether the number is free, so two writers cannot both get the same
        // folder. Starting at 3 with 3 and 4 taken, the result is 5; errors other than an existing
        // name end the search.
        if (::mkdir(path.c_str(), 0755) == 0) {
            return counter;
        }
        if (errno != EEXIST) {
            raiseFileError("Creating folder", path, errno);
        }
    }
}

}  // namespace kelvor
