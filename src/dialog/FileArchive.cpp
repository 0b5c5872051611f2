/*
 * Builds a ZIP archive in a uniquely named temporary file and hands it back as an open body.
 * buildZipFile shows the order needed: construct, add, save, then open by path while the
 * TemporaryZip still lives. Adding only registers a source, and zip_close in save reads the
 * contents, so the files must stay in place until then. A successful save sets archive_ to null;
 * after that addFile returns false, save raises, and the destructor only removes the file.
 */
#include "dialog/FileArchive.hpp"

#include "base/FileBody.hpp"
#include "base/Logging.hpp"

#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelvor {

namespace fs = std::filesystem;

TemporaryZip::TemporaryZip(const std::string& folder) {
    std::string pattern = (fs::path(folder) / "kelvor-zip-XXXXXX.zip").string();
    // The 4 is the length of ".zip" behind the X's. mkstemps writes the chosen name into the
    // pattern and creates the file, which reserves the name; libzip then opens it by path.
    const int descriptor = ::mkstemps(pattern.data(), 4);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open zip file");
    }
    ::close(descriptor);
    path_ = pattern;
    int error = 0;
    archive_ = ::zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive_ == nullptr) {
        std::error_code ignored;
        // A constructor that throws gets no destructor call, so the file is removed here.
        fs::remove(path_, ignored);
        throw std::runtime_error("cannot open zip file");
    }
}

TemporaryZip::~TemporaryZip() {
    // Still set when save was not called or failed; the pending entries are dropped unwritten.
    if (archive_ != nullptr) {
        ::zip_discard(archive_);
    }
    std::error_code ignored;
    fs::remove(path_, ignored);
}

bool TemporaryZip::addFile(const std::string& path, const std::string& entryName) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        return false;
    }
    if (archive_ == nullptr || !std::ifstream(path, std::ios::binary)) {
        QO_LOG(logging::error) << "Failed to read file '" << path << "'.";
        return false;
    }
    zip_source_t* source = ::zip_source_file(archive_, path.c_str(), 0, -1);
    if (source == nullptr) {
        QO_LOG(logging::error) << "Failed to read file '" << path << "'.";
        return false;
    }
    const zip_int64_t index = ::zip_file_add(archive_, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    // The archive owns the source only once zip_file_add succeeds.
    if (index < 0) {
        ::zip_source_free(source);
        QO_LOG(logging::error) << "Failed to add file '" << entryName << "' to the ZIP archive.";
        return false;
    }
    ::zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 3);
    return true;
}

void TemporaryZip::save() {
    if (archive_ == nullptr || ::zip_close(archive_) != 0) {
        throw std::runtime_error("cannot save zip file");
    }
    archive_ = nullptr;
    // An archive without entries leaves no file behind; the download is an empty archive then.
    std::error_code error;
    if (!fs::exists(path_, error)) {
        static constexpr unsigned char emptyArchive[22] = {0x50, 0x4b, 0x05, 0x06};
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(emptyArchive), 22);
    }
}

std::unique_ptr<FileBody> buildZipFile(const std::string& folder, const std::vector<ZipEntry>& entries) {
    TemporaryZip archive(folder);
    for (const ZipEntry& entry : entries) {
        // An entry that cannot be added is skipped, and the archive holds the rest.
        archive.addFile(entry.path, entry.name);
    }
    archive.save();
    // The open file outlives its name, which the archive removes when it goes.
    std::unique_ptr<FileBody> file = FileBody::open(archive.path());
    if (!file) {
        throw std::runtime_error("cannot open the saved zip file");
    }
    return file;
}

}  // namespace kelvor
