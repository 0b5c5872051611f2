/*
 * Keeps a folder number together with a flag telling whether its folder has been made, so that
 * ensure() creates it at most once per number.
 */
#include "datafile/NumberedDirectories.hpp"

#include <unistd.h>

#include "datafile/DataFileNames.hpp"
#include "datafile/SafeFile.hpp"

namespace kelvor {

std::string NumberedDirectories::path(uint64_t counter) const {
    return directory_ + "/" + numberedDirectoryName(baseName_, counter);
}

uint64_t NumberedDirectories::ensure() {
    if (!ready_) {
        // The result may be higher than the number asked for, so it is stored for later paths.
        counter_ = createNumberedDirectory(directory_, baseName_, counter_);
        ready_ = true;
    }
    return counter_;
}

void NumberedDirectories::moveTo(uint64_t counter) {
    if (counter > counter_) {
        counter_ = counter;
        ready_ = false;
    }
}

void NumberedDirectories::checkNames() const {
    checkSaveNames(directory_, baseName_);
}

void NumberedDirectories::restore(uint64_t counter, bool ready) {
    // Runs before counter_ is overwritten, because the path needs the newer number.
    if (ready_ && !ready) {
        ::rmdir(path(counter_).c_str());
    }
    counter_ = counter;
    ready_ = ready;
}

}  // namespace kelvor
