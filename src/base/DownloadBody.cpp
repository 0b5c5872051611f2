/*
 * Collects written bytes in memory, or keeps a file or maker handed over until it is taken.
 */
#include "base/DownloadBody.hpp"

namespace kelvor {

DownloadBody::DownloadBody() : std::ostream(nullptr) {
    // The base is built before bytes_, so the buffer is attached only here; this also clears the
    // error state of a stream without one.
    rdbuf(&bytes_);
}

void DownloadBody::sendFile(std::unique_ptr<FileBody> file) {
    file_ = std::move(file);
}

void DownloadBody::sendFileMadeLater(FileMaker maker) {
    maker_ = std::move(maker);
}

std::string DownloadBody::takeBytes() {
    return std::move(bytes_).str();
}

}  // namespace kelvor
