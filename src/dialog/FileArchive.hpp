#pragma once

#include <ostream>
#include <string>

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

}  // namespace kelvor
