#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// Raises QOException 0x8000 "<action> '<path>' failed: <system text of error>".
[[noreturn]] void raiseFileError(const std::string& action, const std::string& path, int error);

// Buffered writes to an open descriptor. The first failed write is kept (errno) and stops further writes.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor, std::size_t bufferSize = 1 << 20);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    // Writes out the buffer; false (error() set) on failure.
    bool flushBuffer();
    int error() const { return error_; }
    uint64_t written() const { return written_ + static_cast<uint64_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type c) override;
    int sync() override { return flushBuffer() ? 0 : -1; }
    std::streamsize xsputn(const char* data, std::streamsize count) override;

private:
    bool writeAll(const char* data, std::size_t size);

    int descriptor_;
    std::vector<char> buffer_;
    int error_ = 0;
    uint64_t written_ = 0;
};

// A file that appears under its final name only when complete: written to a temporary name in the same
// folder, flushed and closed with checks, then renamed without replacing anything. Removed on any error.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(std::string finalPath);
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();

    std::ostream& stream() { return stream_; }
    // Bytes written so far.
    uint64_t size() const { return buffer_->written(); }
    // Flushes, closes and renames; raises (and removes the temporary file) on failure.
    void commit();
    // As commit, but takes the place of a file already there.
    void commitReplacing();

private:
    void closeForRename();

    std::string finalPath_;
    std::string tempPath_;
    int descriptor_ = -1;
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::ostream stream_;
};

// A file written by appending under a temporary name over several saves, renamed when complete.
// A save that fails is cut back to the length the file had before it.
class PartFile {
public:
    PartFile(std::string tempPath, std::string finalPath);
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile();

    // Opens (creating) the temporary file for appending; raises on failure.
    void open();
    bool isOpen() const { return descriptor_ >= 0; }
    std::ostream& stream() { return stream_; }
    // Current size of the file, buffered bytes included.
    uint64_t size() const;
    // Flushes and closes with checks; raises on failure.
    void close();
    // Closes without writing what is buffered (after a failed save).
    void abandon() noexcept;
    // Closes and renames the complete file to its final name; raises on failure.
    void finish();
    const std::string& finalPath() const { return finalPath_; }
    const std::string& tempPath() const { return tempPath_; }

private:
    std::string tempPath_;
    std::string finalPath_;
    int descriptor_ = -1;
    uint64_t startSize_ = 0;
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::ostream stream_;
};

// Puts the text in place of the file as one whole: readers see the old or the new file, never a part.
// Writers of one target in this process take turns; each writes under a temporary name of its own.
// Raises on failure.
void replaceFileContents(const std::string& path, std::string_view contents);

// Renames without replacing an existing file; raises on failure.
void renameNoReplace(const std::string& from, const std::string& to);

// Creates directory/base_NNN (missing parents included) with the first number from counter on that does
// not exist yet, so no save extends another's; returns that number. Raises on failure.
uint64_t createNumberedDirectory(const std::string& directory, const std::string& baseName, uint64_t counter);

}  // namespace kelvor
