#pragma once

#include "base/FileBody.hpp"

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace kelvor {

// What a download sends: the bytes a page element writes into this stream, or a file the element hands
// over, which goes out from disk block by block (a large file is never held in memory).
class DownloadBody : public std::ostream {
public:
    DownloadBody();
    DownloadBody(const DownloadBody&) = delete;
    DownloadBody& operator=(const DownloadBody&) = delete;

    // The file is sent in place of anything written.
    void sendFile(std::unique_ptr<FileBody> file);
    // The file handed over, or nothing when the bytes written are the body.
    std::unique_ptr<FileBody> takeFile() { return std::move(file_); }
    // The bytes written so far; the stream is left empty.
    std::string takeBytes();

private:
    std::stringbuf bytes_;
    std::unique_ptr<FileBody> file_;
};

}  // namespace kelvor
