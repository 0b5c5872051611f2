/*
 * Tracks the CSV parts of one node path along with its chunk count and the texts that list files
 * and chunk sizes. Whenever the base moves on to a new part or folder, the new file name is added
 * here, and a mark of this state lets a failed save be undone.
 */
#include "datafile/CSVFile.hpp"

#include <boost/algorithm/string/trim.hpp>

namespace kelvor {

CSVFile::CSVFile(const std::string& nodePath, CSVInterfaceWrapper& wrapper, NumberedDirectories& folders)
    : PartSeries(nodePath, "csv", folders), owner(wrapper) {
    addFileName();
}

void CSVFile::startNextPartIfFull() {
    // A part of exactly kMaxBytes still takes one more element, while one with kMaxLines lines
    // takes none.
    if (lines < kMaxLines && currentBytes <= kMaxBytes) {
        return;
    }
    rollOver();
    addFileName();
    lastValueWritten = false;
}

void CSVFile::closeDirectory() {
    finishFolder();
    chunkCount = 0;
    chunkSizes_.clear();
    fileList_.clear();
    addFileName();
    lastValueWritten = false;
}

std::string CSVFile::fileList() const {
    return boost::algorithm::trim_right_copy(fileList_);
}

std::string CSVFile::chunkSizeList() const {
    return boost::algorithm::trim_right_copy(chunkSizes_);
}

CSVFile::Mark CSVFile::mark() const {
    return Mark{PartSeries::mark(), chunkCount, chunkSizes_, fileList_, lastValueWritten};
}

void CSVFile::rollBack(const Mark& to) noexcept {
    PartSeries::rollBack(to.files);
    chunkCount = to.chunkCount;
    chunkSizes_ = to.chunkSizes;
    fileList_ = to.fileList;
    lastValueWritten = to.lastValueWritten;
}

}  // namespace kelvor
