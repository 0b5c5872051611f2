/*
 * Each save turns a node tree into MAT elements and writes them to the next numbered file. The
 * three public saves differ only in the filter type, which picks a rootFor overload at compile
 * time, and in whether the folder is finished. They share save1Lookup, which builds the elements,
 * prepares the folder, writes through an atomic file and only then advances the counters.
 */
#include "datafile/MATInterfaceWrapper.hpp"

#include "datafile/DataFileNames.hpp"
#include "datafile/MATVisitor.hpp"
#include "datafile/SafeFile.hpp"
#include "datafile/SaveFilter.hpp"

namespace kelvor {

namespace {

MATBasePtr rootFor(const DAQNodeTree& tree, const SaveUnfiltered&) {
    return createRootElement(tree);
}
MATBasePtr rootFor(const DAQNodeTree& tree, const SaveFiltered& filter) {
    return createRootElement(tree, filter.paths);
}

}  // namespace

MATInterfaceWrapper::MATInterfaceWrapper(const std::string& directory, const std::string& baseName,
                                         uint64_t directoryCounter)
    : directories(directory, baseName, directoryCounter) {}

uint64_t MATInterfaceWrapper::save(const DAQNodeTree& tree) {
    save1Lookup(tree, false, SaveUnfiltered{});
    return directories.counter();
}

uint64_t MATInterfaceWrapper::saveTree(const DAQNodeTree& tree) {
    save1Lookup(tree, tree.stopFlag, SaveUnfiltered{});
    return directories.counter();
}

uint64_t MATInterfaceWrapper::saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
    save1Lookup(tree, false, SaveFiltered{paths});
    return directories.counter();
}

void MATInterfaceWrapper::setDirectoryCounter(uint64_t counter) {
    if (counter > directories.counter()) {
        directories.moveTo(counter);
        fileCounter = 0;
        directoryBytes = 0;
    }
}

template <typename Filter>
void MATInterfaceWrapper::save1Lookup(const DAQNodeTree& tree, bool finishDirectory, const Filter& filter) {
    directories.checkNames();
    // Reads the counter at each call: directories.ensure() may settle on another folder number, so
    // the path is built and its length checked again after it.
    auto filePath = [&] {
        return directories.path(directories.counter()) + "/" +
               numberedFileName(directories.baseName(), fileCounter, "mat");
    };
    checkSavePathLength(filePath());
    // The element is complete before any file or folder exists.
    const MATBasePtr root = rootFor(tree, filter);

    const uint64_t startCounter = directories.counter();
    const bool startReady = directories.ready();
    uint64_t written = 0;
    try {
        directories.ensure();
        const std::string path = filePath();
        checkSavePathLength(path);
        AtomicOutputFile file(path);
        root->writeFile(file.stream());
        file.commit();
        written = file.size();
    } catch (...) {
        // The file count has not moved yet, so the next save starts from the same numbers.
        directories.restore(startCounter, startReady);
        throw;
    }

    directoryBytes += written;
    // Outlives the reset below: files of 100 and 50 bytes leave 150 here after the folder is
    // finished.
    savedBytes = directoryBytes;
    ++fileCounter;
    if (finishDirectory) {
        directories.moveTo(directories.counter() + 1);
        fileCounter = 0;
        directoryBytes = 0;
    }
}

}  // namespace kelvor
