#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "datafile/NumberedDirectories.hpp"
#include "datafile/SafeFile.hpp"

namespace kelvor {

// The text files of one node path in numbered folders: parts name_00000.ext, name_00001.ext, ... Each
// part keeps a temporary name until it is complete (rolled over, folder finished, series gone).
class PartSeries {
public:
    PartSeries(const std::string& nodePath, std::string extension, NumberedDirectories& directories);
    PartSeries(const PartSeries&) = delete;
    PartSeries& operator=(const PartSeries&) = delete;
    // Completes the open part; errors are logged.
    ~PartSeries();

    // Opens the current part for appending (making the folder); raises on failure.
    void openPart();
    // Closes the current part, which keeps its temporary name; raises on failure.
    void closePart();
    // Completes the part and opens the next one.
    void rollOver();
    // Completes the part and goes on to the next folder, part 0.
    void finishFolder();

    std::string fileName() const;
    std::string folderPath() const { return directories.path(folderCounter); }
    std::ostream& stream() { return file_->stream(); }
    bool isOpen() const { return file_ && file_->isOpen(); }
    // Records the size of the open part after writing.
    void noteSize() { currentBytes = file_ ? file_->size() : 0; }
    // Bytes in the current folder.
    uint64_t folderBytes() const { return currentBytes + lastBytes + earlierBytes; }
    void forgetBytes() { currentBytes = lastBytes = earlierBytes = 0; }

    // What a failed save undoes.
    struct Mark {
        uint64_t folderCounter;
        uint64_t part;
        uint64_t partSize;
        uint64_t lines;
        uint64_t lastBytes;
        uint64_t earlierBytes;
    };
    Mark mark() const;
    // Removes parts begun after the mark and cuts the marked part back to its size.
    void rollBack(const Mark& to) noexcept;

    NumberedDirectories& directories;
    uint64_t folderCounter = 0;
    uint64_t part = 0;
    // Lines in the current part.
    uint64_t lines = 0;
    // Size of the open part after its last write; of the part at its last close; of earlier parts.
    uint64_t currentBytes = 0;
    uint64_t lastBytes = 0;
    uint64_t earlierBytes = 0;

private:
    std::unique_ptr<PartFile> makeFile() const;
    void completePart();

    std::string name_;
    std::string extension_;
    std::unique_ptr<PartFile> file_;
};

}  // namespace kelvor
