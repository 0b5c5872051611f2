#pragma once

#include <cstdint>
#include <string>

#include "datafile/PartSeries.hpp"

namespace kelvor {

class CSVInterfaceWrapper;

// The CSV parts of one node path: at most kMaxLines lines each (header included), a new part once one
// passes kMaxBytes; with the chunk and file lists that structure.xml reports.
class CSVFile : public PartSeries {
public:
    static constexpr uint64_t kMaxLines = 1048576;
    static constexpr uint64_t kMaxBytes = 209715200;

    CSVFile(const std::string& nodePath, CSVInterfaceWrapper& owner, NumberedDirectories& directories);

    // Starts the next part when the current one is full; called before each element.
    void startNextPartIfFull();
    // The folder is finished: the next write starts part 0, chunk 0 of the next folder.
    void closeDirectory();

    void addChunkSize(uint64_t n) { chunkSizes_ += std::to_string(n) + " "; }
    void addFileName() { fileList_ += fileName() + " "; }
    std::string fileList() const;
    std::string chunkSizeList() const;

    struct Mark {
        PartSeries::Mark files;
        uint64_t chunkCount;
        std::string chunkSizes;
        std::string fileList;
        bool lastValueWritten;
    };
    Mark mark() const;
    void rollBack(const Mark& to) noexcept;

    CSVInterfaceWrapper& owner;
    std::string separator;
    char decimalMark = '.';
    uint64_t chunkCount = 0;
    bool lastValueWritten = false;

private:
    std::string chunkSizes_;
    std::string fileList_;
};

}  // namespace kelvor
