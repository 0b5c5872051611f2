#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct zip;

namespace kelvor {

// A ZIP archive (DEFLATE, level 3) built in a file of a unique name in the folder; the file is removed
// when the object goes, whatever happened. Entries are read from their files when the archive is saved.
class TemporaryZip {
public:
    // Raises std::runtime_error "cannot open zip file" when the file cannot be made.
    explicit TemporaryZip(const std::string& folder);
    ~TemporaryZip();
    TemporaryZip(const TemporaryZip&) = delete;
    TemporaryZip& operator=(const TemporaryZip&) = delete;

    // Adds a regular file (not a link) under the entry name; false, logged, for a file that cannot be read
    // or a name the archive holds already.
    bool addFile(const std::string& path, const std::string& entryName);
    // Writes the archive; raises std::runtime_error "cannot save zip file" on failure.
    void save();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    zip* archive_ = nullptr;
};

class FileBody;

// A file and the name it has in an archive.
struct ZipEntry {
    std::string path;
    std::string name;
};

// Builds the archive of the entries in the folder and opens it for sending; its name is gone before this
// returns. Raises std::runtime_error as TemporaryZip does, or when the archive cannot be opened.
std::unique_ptr<FileBody> buildZipFile(const std::string& folder, const std::vector<ZipEntry>& entries);

}  // namespace kelvor
