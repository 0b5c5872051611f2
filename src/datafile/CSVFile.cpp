#include "datafile/CSVFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/trim.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/DataFileNames.hpp"

namespace kelvor {

namespace {

uint64_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

CSVFile::CSVFile(std::string path, CSVInterfaceWrapper& wrapper) : nodePath(std::move(path)), owner(wrapper) {
    addFileName();
}

CSVFile::~CSVFile() {
    try {
        completePart();
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
    }
}

std::string CSVFile::fileName() const { return numberedFileName(nodePathToName(nodePath), part, "csv"); }

std::string CSVFile::directoryPath() const { return owner.directoryPath(directoryCounter); }

std::unique_ptr<PartFile> CSVFile::makePart() const {
    const std::string folder = directoryPath();
    return std::make_unique<PartFile>(folder + "/." + fileName() + ".part", folder + "/" + fileName());
}

uint64_t CSVFile::partSizeOnDisk() const { return sizeOf(makePart()->tempPath()); }

void CSVFile::open() {
    directoryCounter = owner.ensureDirectory();
    if (!part_) {
        part_ = makePart();
    }
    part_->open();
}

void CSVFile::close() {
    if (isOpen()) {
        lastSize = part_->size();
        currentSize = 0;
        part_->close();
    }
}

void CSVFile::completePart() {
    close();
    if (part_) {
        part_->finish();
        part_.reset();
    }
}

void CSVFile::startNextPartIfFull() {
    if (lines < maxLines && currentSize <= maxBytes) {
        return;
    }
    completePart();
    ++part;
    closedBytes += lastSize;
    lastSize = 0;
    open();
    lines = 0;
    addFileName();
    lastValueWritten = false;
}

void CSVFile::closeDirectory() {
    completePart();
    ++directoryCounter;
    closedBytes = 0;
    lastSize = 0;
    part = 0;
    lines = 0;
    chunkCount = 0;
    chunkSizes_.clear();
    fileList_.clear();
    addFileName();
    lastValueWritten = false;
}

void CSVFile::addChunkSize(uint64_t n) { chunkSizes_ += std::to_string(n) + " "; }

void CSVFile::addFileName() { fileList_ += fileName() + " "; }

std::string CSVFile::fileList() const { return boost::algorithm::trim_right_copy(fileList_); }

std::string CSVFile::chunkSizeList() const { return boost::algorithm::trim_right_copy(chunkSizes_); }

CSVFile::Mark CSVFile::mark() const {
    return Mark{part,       partSizeOnDisk(), lines,     chunkCount,       lastSize,
                closedBytes, chunkSizes_,     fileList_, lastValueWritten, directoryCounter};
}

void CSVFile::rollBack(const Mark& to) noexcept {
    if (part_) {
        part_->abandon();
        part_.reset();
    }
    // Parts begun after the mark go; the marked part is cut back to its size (renamed back when it was
    // completed meanwhile).
    const uint64_t lastCounter = directoryCounter;
    const uint64_t lastPart = part;
    for (uint64_t counter = to.directoryCounter; counter <= lastCounter; ++counter) {
        directoryCounter = counter;
        const uint64_t first = counter == to.directoryCounter ? to.part : 0;
        const uint64_t last = counter == lastCounter ? lastPart : first + 1024;
        for (part = first; part <= last; ++part) {
            const auto paths = makePart();
            const bool marked = counter == to.directoryCounter && part == to.part;
            if (marked && to.partSize > 0) {
                if (!exists(paths->tempPath()) && exists(paths->finalPath())) {
                    ::rename(paths->finalPath().c_str(), paths->tempPath().c_str());
                }
                if (::truncate(paths->tempPath().c_str(), static_cast<off_t>(to.partSize)) != 0) {
                    QO_LOG(logging::error) << "Could not cut back " << paths->tempPath();
                }
                continue;
            }
            if (!exists(paths->tempPath()) && !exists(paths->finalPath()) && counter != lastCounter) {
                break;
            }
            ::unlink(paths->tempPath().c_str());
            ::unlink(paths->finalPath().c_str());
        }
    }
    part = to.part;
    lines = to.lines;
    chunkCount = to.chunkCount;
    lastSize = to.lastSize;
    closedBytes = to.closedBytes;
    currentSize = 0;
    chunkSizes_ = to.chunkSizes;
    fileList_ = to.fileList;
    lastValueWritten = to.lastValueWritten;
    directoryCounter = to.directoryCounter;
}

}  // namespace kelvor
