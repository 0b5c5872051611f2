/*
 * Writes a node's text output as a run of numbered part files, each under a hidden temporary name
 * until completed. openPart() fixes the folder and opens the file, closePart() records its size,
 * and rollOver() or finishFolder() renames it and moves the counters on. File paths are derived
 * from folderCounter and part, so these must not change while a part still has to be completed.
 * mark() and rollBack() bracket a save that may fail.
 */
#include "datafile/PartSeries.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "datafile/DataFileNames.hpp"

namespace kelvor {

namespace {

uint64_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

PartSeries::PartSeries(const std::string& nodePath, std::string extension, NumberedDirectories& folders)
    : directories(folders), name_(nodePathToName(nodePath)), extension_(std::move(extension)) {}

PartSeries::~PartSeries() {
    try {
        completePart();
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
    }
}

std::string PartSeries::fileName() const {
    return numberedFileName(name_, part, extension_);
}

std::unique_ptr<PartFile> PartSeries::makeFile() const {
    const std::string folder = folderPath();
    return std::make_unique<PartFile>(folder + "/." + fileName() + ".part", folder + "/" + fileName());
}

void PartSeries::openPart() {
    folderCounter = directories.ensure();
    if (!file_) {
        file_ = makeFile();
    }
    file_->open();
}

void PartSeries::closePart() {
    if (isOpen()) {
        // The size is taken before closing, since a closed PartFile reports 0.
        lastBytes = file_->size();
        currentBytes = 0;
        file_->close();
    }
}

void PartSeries::completePart() {
    // finish() would close the file too, but closing here first records lastBytes.
    closePart();
    if (file_) {
        file_->finish();
        file_.reset();
    }
}

void PartSeries::rollOver() {
    completePart();
    ++part;
    // Must follow completePart(), which sets lastBytes for an open part. With 100 earlier bytes
    // and a part of 40, earlierBytes becomes 140.
    earlierBytes += lastBytes;
    lastBytes = 0;
    openPart();
    lines = 0;
}

void PartSeries::finishFolder() {
    completePart();
    ++folderCounter;
    earlierBytes = 0;
    lastBytes = 0;
    part = 0;
    lines = 0;
}

PartSeries::Mark PartSeries::mark() const {
    return Mark{folderCounter, part, sizeOf(makeFile()->tempPath()), lines, lastBytes, earlierBytes};
}

void PartSeries::rollBack(const Mark& to) noexcept {
    if (file_) {
        file_->abandon();
        file_.reset();
    }
    const uint64_t lastFolder = folderCounter;
    const uint64_t lastPart = part;
    // The members themselves serve as loop variables because makeFile() builds its paths from
    // them. With a mark at part 1 of 500 bytes and the series now at part 2 of the same folder,
    // part 1 is cut to 500 bytes and part 2 is deleted.
    for (folderCounter = to.folderCounter; folderCounter <= lastFolder; ++folderCounter) {
        const bool markedFolder = folderCounter == to.folderCounter;
        const bool lastOne = folderCounter == lastFolder;
        for (part = markedFolder ? to.part : 0; !lastOne || part <= lastPart; ++part) {
            const auto paths = makeFile();
            if (markedFolder && part == to.part && to.partSize > 0) {
                // The marked part may have been completed meanwhile.
                if (!exists(paths->tempPath()) && exists(paths->finalPath())) {
                    ::rename(paths->finalPath().c_str(), paths->tempPath().c_str());
                }
                if (::truncate(paths->tempPath().c_str(), static_cast<off_t>(to.partSize)) != 0) {
                    QO_LOG(logging::error) << "Could not cut back " << paths->tempPath();
                }
                continue;
            }
            const bool found = exists(paths->tempPath()) || exists(paths->finalPath());
            ::unlink(paths->tempPath().c_str());
            ::unlink(paths->finalPath().c_str());
            // The last part number is known only for the newest folder. In earlier ones the search
            // ends at the first number with neither a temporary nor a final file.
            if (!found && !lastOne) {
                break;
            }
        }
    }
    folderCounter = to.folderCounter;
    part = to.part;
    lines = to.lines;
    currentBytes = 0;
    lastBytes = to.lastBytes;
    earlierBytes = to.earlierBytes;
}

}  // namespace kelvor
