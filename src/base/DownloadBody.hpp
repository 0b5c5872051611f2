#pragma once

#include "base/FileBody.hpp"

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace kelvor {

// What a download sends: the bytes a page element writes into this stream, or a file the element hands
// over, which goes out from disk block by block (a large file is never held in memory), or the work that
// makes such a file (an archive), which runs after the element's call, away from its session.
class DownloadBody : public std::ostream {
public:
    // Makes the file to send; raises std::runtime_error with the reason when it cannot. It must own all it
    // reads: it runs on another thread once the session's call has returned.
    using FileMaker = std::function<std::unique_ptr<FileBody>()>;

    DownloadBody();
    DownloadBody(const DownloadBody&) = delete;
    DownloadBody& operator=(const DownloadBody&) = delete;

    // The file is sent in place of anything written.
    void sendFile(std::unique_ptr<FileBody> file);
    // The file is made later by the maker and sent in place of anything written.
    void sendFileMadeLater(FileMaker maker);
    // The file handed over, or nothing when the bytes written are the body.
    std::unique_ptr<FileBody> takeFile() { return std::move(file_); }
    // The maker handed over, or nothing.
    FileMaker takeFileMaker() { return std::move(maker_); }
    // The bytes written so far; the stream is left empty.
    std::string takeBytes();

private:
    std::stringbuf bytes_;
    std::unique_ptr<FileBody> file_;
    FileMaker maker_;
};

}  // namespace kelvor
