#include "datafile/MATInterfaceWrapper.hpp"

#include <unistd.h>

#include "datafile/DataFileNames.hpp"
#include "datafile/MATVisitor.hpp"
#include "datafile/SafeFile.hpp"
#include "datafile/SaveFilter.hpp"

namespace kelvor {

namespace {

MATBasePtr rootFor(const DAQNodeTree& tree, const SaveUnfiltered&) { return createRootElement(tree); }
MATBasePtr rootFor(const DAQNodeTree& tree, const SaveFiltered& filter) {
    return createRootElement(tree, filter.paths);
}

}  // namespace

MATInterfaceWrapper::MATInterfaceWrapper(const std::string& directory, const std::string& baseName,
                                         uint64_t directoryCounter)
    : directory(directory), baseName(baseName), directoryCounter(directoryCounter) {}

uint64_t MATInterfaceWrapper::save(const DAQNodeTree& tree) {
    save1Lookup(tree, false, SaveUnfiltered{});
    return directoryCounter;
}

uint64_t MATInterfaceWrapper::saveTree(const DAQNodeTree& tree) {
    save1Lookup(tree, tree.stopFlag, SaveUnfiltered{});
    return directoryCounter;
}

uint64_t MATInterfaceWrapper::saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
    save1Lookup(tree, false, SaveFiltered{paths});
    return directoryCounter;
}

void MATInterfaceWrapper::setDirectoryCounter(uint64_t counter) {
    if (counter > directoryCounter) {
        directoryCounter = counter;
        fileCounter = 0;
        directoryBytes = 0;
        directoryReady = false;
    }
}

template <typename Filter>
void MATInterfaceWrapper::save1Lookup(const DAQNodeTree& tree, bool finishDirectory, const Filter& filter) {
    checkSaveNames(directory, baseName);
    auto filePath = [&](uint64_t folder) {
        return directory + "/" + numberedDirectoryName(baseName, folder) + "/" +
               numberedFileName(baseName, fileCounter, "mat");
    };
    checkSavePathLength(filePath(directoryCounter));
    // The element is complete before any file or folder exists.
    const MATBasePtr root = rootFor(tree, filter);

    uint64_t folder = directoryCounter;
    const bool newFolder = !directoryReady;
    if (newFolder) {
        folder = createNumberedDirectory(directory, baseName, directoryCounter);
    }
    const std::string path = filePath(folder);
    const std::string folderPath = directory + "/" + numberedDirectoryName(baseName, folder);
    uint64_t written = 0;
    try {
        checkSavePathLength(path);
        AtomicOutputFile file(path);
        root->writeFile(file.stream());
        file.commit();
        written = file.size();
    } catch (...) {
        if (newFolder) {
            ::rmdir(folderPath.c_str());
        }
        throw;
    }

    directoryCounter = folder;
    directoryReady = true;
    directoryBytes += written;
    savedBytes = directoryBytes;
    ++fileCounter;
    if (finishDirectory) {
        ++directoryCounter;
        fileCounter = 0;
        directoryBytes = 0;
        directoryReady = false;
    }
}

}  // namespace kelvor
