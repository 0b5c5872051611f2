// Saving a module's results: the hand-over, the save folder and the running number of the file sets.
#include <algorithm>
#include <filesystem>

#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/MATInterfaceWrapper.hpp"
#include "datafile/WriteNodeToZView.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor::impl {

namespace {

// One entry with a non-empty chunk is enough; null nodes are skipped. An empty tree, as the PID
// advisor hands over, holds nothing, so save() refuses it.
bool holdsResults(const DAQNodeTree& tree) {
    return std::any_of(tree.begin(), tree.end(),
                       [](const auto& entry) { return entry.second && !entry.second->allChunksEmpty(); });
}

}  // namespace

void DAQBaseImpl::save(const std::string& saveAs, const FileFormatProperties& properties) {
    requirePlainSaveName(saveAs);
    std::unique_lock lock(save_.mutex());
    csvDelimiter_ = properties.csvDelimiter;
    locale_ = properties.locale;
    // The module thread may be waiting for work, and it is the one that serves the hand-over, so
    // it is woken before the request waits for it.
    wakeModuleThread();
    const HandOverOutcome outcome = save_.request(lock, handshakeTimeout_, [this] { return threadEnded(); });
    if (outcome == HandOverOutcome::threadEnded) {
        QO_LOG(logging::warning) << "Thread exited during transfer lock of recorder save.";
    } else if (outcome == HandOverOutcome::timedOut) {
        BOOST_THROW_EXCEPTION(QOAPIException("Timeout during save."));
    }
    // An ended thread hands nothing over: an empty file written as a success would hide the loss.
    if (!holdsResults(saveTree_)) {
        BOOST_THROW_EXCEPTION(QOAPIException("There are no results to save."));
    }
    writeTree(saveTree_, saveAs, properties.fileFormat);
    // Reached when nothing above raised, so a refused, timed out or failed save is not counted.
    ++saveCount_;
}

void DAQBaseImpl::saveOwnResults(const DAQNodeTree& results, const std::string& saveAs) {
    requirePlainSaveName(saveAs);
    std::lock_guard lock(save_.mutex());
    // Format 0 leaves the choice to the module's own file format, see writeTree(). The save mutex
    // keeps this write from overlapping the one in save(), which uses the same counter, delimiter
    // and locale.
    writeTree(results, saveAs, 0);
}

bool DAQBaseImpl::takeSaveName(ModuleParamString& parameter, std::string& inForce) {
    const std::string requested = parameter.getValue();
    if (requested == inForce) {
        return false;
    }
    const std::string refusal = requested.empty() ? std::string() : fileNameRefusal(requested);
    if (refusal.empty()) {
        inForce = requested;
        return true;
    }
    // Putting the name in force back makes the next call find both equal, so one refused name is
    // reported once.
    parameter.setString(inForce);
    reportCorrection(parameter, "The file name \"" + requested + "\" " + refusal);
    return false;
}

void DAQBaseImpl::requirePlainSaveName(const std::string& saveAs) {
    // Used as it stands or not at all: a rewritten name would land where nobody looks.
    if (const std::string refusal = fileNameRefusal(saveAs); !refusal.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("The file name \"" + saveAs + "\" " + refusal));
    }
}

void DAQBaseImpl::writeTree(const DAQNodeTree& tree, const std::string& saveAs, int32_t format) {
    // saveDirectory() returns copies, so the lock it takes is released again before the files are
    // written.
    const auto [folder, moduleFormat] = saveDirectory();
    const std::string basePath = sessionFolder_.empty() ? folder : joinPath(folder, sessionFolder_);
    // A format of 0 means the module's own: with module format 1, a request of 0 writes CSV.
    saveToFormat(tree, basePath, format != 0 ? format : moduleFormat, saveAs);
}

std::pair<std::string, int32_t> DAQBaseImpl::saveDirectory() {
    std::lock_guard lock(settingsMutex);
    if (directoryChanged_) {
        createDirectories(directory_);
        // Cleared after the folder exists: if the creation raises, the next save tries again.
        directoryChanged_ = false;
    }
    return {directory_, fileFormat_};
}

// Finds the next free number from the folders already there: with "sweep_003" and "sweep_011" on
// disk, "sweep" gives 12. The name may stand anywhere in the entry, and a folder that cannot be
// listed, for one because it does not exist yet, gives 0.
uint64_t DAQBaseImpl::scanFileCounter(const std::string& saveName) const {
    const std::filesystem::path folder =
        sessionFolder_.empty() ? directory_ : joinPath(directory_, sessionFolder_);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return 0;
    }
    bool found = false;
    uint64_t largest = 0;
    for (const auto& entry : entries) {
        std::error_code kindError;
        if (!entry.is_directory(kindError)) {
            continue;
        }
        const std::string entryName = entry.path().filename().string();
        if (entryName.find(saveName) == std::string::npos) {
            continue;
        }
        const std::size_t lastOther = entryName.find_last_not_of("0123456789");
        // A name of digits only is not one of ours, nor is one that does not end in digits.
        if (lastOther == std::string::npos || lastOther + 1 == entryName.size()) {
            continue;
        }
        const std::string digits = entryName.substr(lastOther + 1);
        // Nineteen digits stay below 2^64, so neither stoull nor the + 1 below can overflow;
        // twenty might.
        if (digits.size() > 19) {
            continue;
        }
        largest = std::max<uint64_t>(largest, std::stoull(digits));
        found = true;
    }
    return found ? largest + 1 : 0;
}

void DAQBaseImpl::saveToFormat(const DAQNodeTree& tree, const std::string& basePath, int32_t format,
                               const std::string& saveName) {
    // Scanned anew for each write, so folders added or removed since the last one count.
    fileCounter_ = scanFileCounter(saveName);
    switch (format) {
        case 0:
            fileCounter_ = MATInterfaceWrapper(basePath, saveName, fileCounter_).save(tree);
            break;
        case 1: {
            CSVInterfaceWrapper writer(basePath, saveName, fileCounter_, csvDelimiter_);
            writer.setLocale(locale_);
            fileCounter_ = writer.save(tree) + 1;
            break;
        }
        case 2:
            fileCounter_ = WriteNodeToZView(basePath, saveName, fileCounter_, directory_).save(tree);
            break;
        default:
            QO_LOG(logging::error) << "Invalid file format number: " << format;
            requireKnownFileFormat(format);
    }
}

}  // namespace kelvor::impl
