#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "datafile/SafeFile.hpp"

namespace kelvor {

class CSVInterfaceWrapper;

// The CSV files of one node path: parts of at most kMaxLines lines (header included) or about kMaxBytes,
// in the numbered folder of its directory counter. A part keeps a temporary name until it is complete
// (rolled over, folder finished, wrapper gone).
class CSVFile {
public:
    static constexpr uint64_t kMaxLines = 1048576;
    static constexpr uint64_t kMaxBytes = 209715200;

    CSVFile(std::string nodePath, CSVInterfaceWrapper& owner);
    CSVFile(const CSVFile&) = delete;
    CSVFile& operator=(const CSVFile&) = delete;
    // Completes the open part; errors are logged.
    ~CSVFile();

    // What a save may have to undo.
    struct Mark {
        uint64_t part;
        uint64_t partSize;
        uint64_t lines;
        uint64_t chunkCount;
        uint64_t lastSize;
        uint64_t closedBytes;
        std::string chunkSizes;
        std::string fileList;
        bool lastValueWritten;
        uint64_t directoryCounter;
    };
    Mark mark() const;
    // Undoes everything written since the mark: later parts removed, the part cut back to its size.
    void rollBack(const Mark& to) noexcept;

    void open();
    // Closes the open part (it keeps its temporary name).
    void close();
    // Starts the next part when the current one is full; call before each element.
    void startNextPartIfFull();
    // The folder of this file is finished: complete the part and move on to the next counter.
    void closeDirectory();

    std::string fileName() const;
    std::string directoryPath() const;
    std::string filePath() const { return directoryPath() + "/" + fileName(); }
    void addChunkSize(uint64_t n);
    void addFileName();
    std::string fileList() const;
    std::string chunkSizeList() const;

    std::ostream& stream() { return part_->stream(); }
    bool isOpen() const { return part_ && part_->isOpen(); }
    // Records the current part size after a line.
    void noteSize() { currentSize = part_ ? part_->size() : 0; }

    std::string nodePath;
    CSVInterfaceWrapper& owner;
    std::string separator;
    uint64_t lines = 0;
    uint64_t maxLines = kMaxLines;
    uint64_t maxBytes = kMaxBytes;
    uint64_t directoryCounter = 0;
    uint64_t part = 0;
    uint64_t chunkCount = 0;
    uint64_t lastSize = 0;
    uint64_t closedBytes = 0;
    uint64_t currentSize = 0;
    bool lastValueWritten = false;

private:
    std::unique_ptr<PartFile> makePart() const;
    // Closes and gives the part its final name.
    void completePart();
    uint64_t partSizeOnDisk() const;

    std::string chunkSizes_;
    std::string fileList_;
    std::unique_ptr<PartFile> part_;
};

}  // namespace kelvor
