/*
 * Records streamed samples on the module's own thread, apart from the session thread that delivers
 * them. queueData puts chunks and their batch of transitions into a bounded queue; runOnce takes
 * one hand-over per turn, takeNextHandOver moves its chunks into the work tree, and writeSegments
 * cuts them and gives the pieces to the writer of the current format. Used chunks travel back to
 * the session through the recycler tree. The three writers count folders separately, so their
 * largest count is the running number. A failed write becomes the text of the error parameter, and
 * the next turn carries on.
 */
#include "module/SaveEngineImpl.hpp"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "datafile/DataFileNames.hpp"
#include "module/FileFormatProperties.hpp"
#include "module/SaveEngineLimits.hpp"

namespace kelvor::impl {

namespace {

constexpr const char* kStreamName = "stream";
constexpr const char* kFallingBehind =
    "Recording falls behind the data: samples were dropped. Reduce the data rate or record to a faster disk.";

// The values are both the slots of the byte counts and the file format numbers that write switches
// on: format 1 fills slot 1.
enum WriterSlot { mat = 0, csv = 1, zview = 2 };

}  // namespace

// dataDirectory_ must stay declared before recordingFolder_ and directoryParam_, because both
// start as copies of it.
SaveEngineImpl::SaveEngineImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBaseImpl("saveEngine", sink, server, folders, NORMAL),
      dataDirectory_(sessionFolder().empty() ? directory() : joinPath(directory(), sessionFolder())),
      recordingFolder_(dataDirectory_),
      savedBytesParam_(std::make_shared<ModuleParamInt>("savedbytes", 0)),
      queuedChunksParam_(std::make_shared<ModuleParamInt>("queuedchunks", 0)),
      fileFormatParam_(std::make_shared<ModuleParamInt>("fileformat", 0)),
      directoryParam_(std::make_shared<ModuleParamString>("directory", dataDirectory_)),
      errorParam_(std::make_shared<ModuleParamString>("error", "")),
      gapsParam_(std::make_shared<ModuleParamString>("gaps", "")) {
    addParam(savedBytesParam_);
    addParam(queuedChunksParam_);
    addParam(fileFormatParam_);
    addParam(directoryParam_);
    addParam(errorParam_);
    addParam(gapsParam_);
    makeWriters(0);
}

void SaveEngineImpl::makeWriters(uint64_t index) {
    csvWriter_ = std::make_unique<CSVInterfaceWrapper>(dataDirectory_, kStreamName, index, csvDelimiter_);
    matWriter_ = std::make_unique<MATInterfaceWrapper>(dataDirectory_, kStreamName, index);
    zviewWriter_ = std::make_unique<WriteNodeToZView>(dataDirectory_, kStreamName, index, dataDirectory_);
}

void SaveEngineImpl::setStreamingNodes(const std::vector<std::string>& paths) {
    std::lock_guard lock(pathMutex_);
    pendingPaths_ = paths;
}

int64_t SaveEngineImpl::queueData(DAQNodeTree& data, const std::vector<StreamingTransition>& transitions,
                                  uint64_t count, DAQNodeTree& recycled) {
    bool dropped = false;
    int64_t queued = 0;
    {
        std::lock_guard lock(dataMutex_);
        // The second condition matters because dropped samples leave their transitions to the last
        // waiting batch, so there must be one. With 8 chunks waiting, a further hand-over that
        // holds a stop adds just that stop.
        if (incoming_.firstChunkCount() >= kMaxQueuedRecordingChunks && !batches_.empty()) {
            // The samples go back unwritten; a switch of streaming still ends or starts its segment, cut
            // from the data already waiting.
            data.transferAndClearTo(recycled, count);
            Batch& last = batches_.back();
            // Continuations stay out: as the last entry of the batch, one with start set would
            // make writeSegments save the chunk whole instead of cutting it.
            std::copy_if(transitions.begin(), transitions.end(), std::back_inserter(last),
                         [](const StreamingTransition& transition) { return !transition.continuation; });
            dropped = true;
        } else {
            data.transferTo(incoming_, count);
            batches_.push_back(transitions);
        }
        while (!recycler_.empty() && recycler_.firstChunkCount() > 0) {
            recycler_.transferAndClearTo(recycled, 1);
        }
        queued = static_cast<int64_t>(incoming_.firstChunkCount());
        // Set under the lock, so a thread that is not waiting yet finds it in sleepIdle instead of
        // missing the notification.
        wake_ = true;
    }
    wakeCondition_.notify_one();
    if (dropped) {
        reportError(kFallingBehind);
    }
    return queued;
}

bool SaveEngineImpl::waitUntilWritten(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(dataMutex_);
    // An empty queue is not enough: a batch leaves it before its files are written, and writing_
    // covers that time.
    const auto written = [this] { return batches_.empty() && !writing_; };
    // A thread that ended writes nothing more: looked at now and then, since it tells nobody.
    while (!written() && !threadEnded() && std::chrono::steady_clock::now() < deadline) {
        writtenCondition_.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + kRecordingIdleTurn));
    }
    return written();
}

void SaveEngineImpl::handOverDone() {
    {
        std::lock_guard lock(dataMutex_);
        writing_ = false;
    }
    writtenCondition_.notify_all();
}

void SaveEngineImpl::execute() {
    std::lock_guard lock(settingsMutex);
    setFinished(false);
    errorParam_->setString("");
}

std::pair<bool, bool> SaveEngineImpl::checkNewData(uint64_t& lastTimestamp) {
    return DAQBaseImpl::checkNewData(lastTimestamp, statusChanges_);
}

void SaveEngineImpl::stop() {
    DAQBaseImpl::stop();
    {
        std::lock_guard lock(dataMutex_);
        wake_ = true;
    }
    wakeCondition_.notify_all();
}

void SaveEngineImpl::sleepIdle() {
    std::unique_lock lock(dataMutex_);
    wakeCondition_.wait_for(lock, kRecordingIdleTurn, [this] { return wake_; });
    wake_ = false;
}

void SaveEngineImpl::runOnce() {
    serveFinishRequest();
    // The parameter gives only a starting value; applySettings replaces it with the transition's
    // format before each write.
    takeSettings([this] { fileFormat_ = static_cast<int32_t>(fileFormatParam_->getValue()); });
    Batch batch;
    bool moved = false;
    try {
        moved = takeNextHandOver(batch);
        // The tail of a recording that was stopped is written with the nodes it recorded: a list the user
        // chose after the stop belongs to the next recording.
        if (moved && !endsRecordingOnly(batch)) {
            takePendingPaths();
        }
    } catch (const std::exception& error) {
        // Chunks that cannot be moved are dropped with their batches; recording goes on with the next.
        {
            std::lock_guard lock(dataMutex_);
            incoming_.clear();
            batches_.clear();
            workTree_.clear();
        }
        reportError(std::string("Recording data could not be taken over: ") + error.what());
        handOverDone();
    }
    // Skips an empty batch and one whose last entry continues without start. The chunk then stays
    // in the work tree until the next take recycles or clears it.
    if (moved && !batch.empty() && (batch.back().start || !batch.back().continuation)) {
        saveBatch(batch);
        handOverDone();
        return;
    }
    if (moved) {
        handOverDone();
    }
    sleepIdle();
    // Counting stops one past the limit, so the test for exactly 200 in takeNextHandOver is met
    // once in an idle period: 200 clears the trees, 201 stays and clears nothing more.
    if (idleTurns_ <= kRecordingIdleTurnsBeforeClear) {
        ++idleTurns_;
    }
}

bool SaveEngineImpl::endsRecordingOnly(const Batch& batch) {
    return !batch.empty() &&
           std::none_of(batch.begin(), batch.end(),
                        [](const StreamingTransition& transition) { return transition.start; });
}

void SaveEngineImpl::takePendingPaths() {
    std::lock_guard lock(pathMutex_);
    if (!pendingPaths_.empty()) {
        // Stays set until writeSegments has used it, so a skipped batch does not lose the change.
        // With A current and B pending, the swaps leave A as previous and B as current.
        listChanged_ = listChanged_ || pendingPaths_ != currentPaths_;
        previousPaths_.swap(currentPaths_);
        currentPaths_.swap(pendingPaths_);
        pendingPaths_.clear();
    }
}

bool SaveEngineImpl::takeNextHandOver(Batch& batch) {
    bool moved = false;
    int64_t queued = 0;
    {
        std::lock_guard lock(dataMutex_);
        if (incoming_.firstChunkCount() > 0 && !batches_.empty()) {
            // The chunk taken last is kept for reuse, unless the recycler already holds two; then
            // it is dropped to bound the memory.
            if (workTree_.empty() || workTree_.firstChunkCount() == 0 || recycler_.firstChunkCount() >= 2) {
                workTree_.clear();
            } else {
                workTree_.transferAndClearTo(recycler_, 1);
            }
            incoming_.transferTo(workTree_, 1);
            batch = std::move(batches_.front());
            batches_.pop_front();
            writing_ = true;
            moved = true;
        } else if (idleTurns_ == kRecordingIdleTurnsBeforeClear) {
            QO_LOG(logging::debug) << "SaveEngine: Long idle time -> recycler clear.";
            recycler_.clear();
            workTree_.clear();
        }
        // The chunk in the work tree still counts as waiting: 3 queued and 1 taken give 4.
        queued = static_cast<int64_t>(incoming_.firstChunkCount() + workTree_.firstChunkCount());
    }
    std::lock_guard lock(settingsMutex);
    if (queued != queuedChunks_) {
        queuedChunks_ = queued;
        queuedChunksParam_->setInt(queued);
        ++statusChanges_;
    }
    return moved;
}

void SaveEngineImpl::saveBatch(const Batch& batch) {
    idleTurns_ = 0;
    std::vector<DAQNodeTree> segments;
    int64_t savedBytes = 0;
    bool written = false;
    uint64_t runningIndex = 0;
    try {
        runningIndex = writeSegments(batch, segments, savedBytes);
        written = true;
    } catch (const QOException& error) {
        reportError(error.getMessage());
    } catch (const std::exception& error) {
        reportError(error.what());
    }
    const std::string folder = joinPath(dataDirectory_, numberedDirectoryName(kStreamName, runningIndex));
    bool changed = false;
    {
        std::lock_guard lock(settingsMutex);
        // After a failure runningIndex is still 0, so written must hold first. A batch that leaves
        // no recording running keeps the published folder.
        if (written && folder != recordingFolder_ && batch.back().start) {
            recordingFolder_ = folder;
            directoryParam_->setString(folder);
            changed = true;
        }
        // A failed write leaves the count where it was.
        if (written && savedBytes != savedBytes_) {
            savedBytes_ = savedBytes;
            savedBytesParam_->setInt(savedBytes);
            changed = true;
        }
    }
    if (changed) {
        ++statusChanges_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

uint64_t SaveEngineImpl::writeSegments(const Batch& batch, std::vector<DAQNodeTree>& segments,
                                       int64_t& savedBytes) {
    // Segments take their settings from the first entry and from each later start. A batch of
    // stop, start gives two entries for two segments; start, stop gives one.
    std::vector<const StreamingTransition*> settings{&batch.front()};
    for (std::size_t i = 1; i < batch.size(); ++i) {
        if (batch[i].start) {
            settings.push_back(&batch[i]);
        }
    }
    int64_t bytes[3] = {0, 0, 0};
    uint64_t runningIndex = largestWriterIndex();
    gaps_.noteTransitions(batch);
    if (batch.back().start && batch.back().continuation) {
        applySettings(*settings.back(), listChanged_, runningIndex);
        listChanged_ = false;
        runningIndex = write(workTree_, true, false, runningIndex, bytes, currentPaths_);
    } else {
        // A batch that begins with the end of a recording writes that tail with the nodes it recorded; the
        // list the user chose since applies from the recording that starts after it.
        const bool tailFirst = !batch.front().start && batch.size() > 1;
        const std::vector<std::string>& tailPaths =
            tailFirst && listChanged_ ? previousPaths_ : currentPaths_;
        // This split uses the new list throughout; when a tail recorded with the old list comes
        // first, a second split supplies segment 0. With A recorded and B chosen, stop then start
        // gives A's tail, then B's beginning.
        workTree_.split(segments, currentPaths_, batch);
        if (tailFirst && listChanged_) {
            std::vector<DAQNodeTree> recorded;
            workTree_.split(recorded, tailPaths, batch);
            if (!recorded.empty()) {
                if (segments.empty()) {
                    segments.emplace_back();
                }
                segments.front() = std::move(recorded.front());
                segments.front().stopFlag = true;
            }
        }
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Segments beyond the last settings entry reuse it. With a tail first, the new list is
            // not passed on as a change, so it does not push the tail into another folder.
            applySettings(*settings[std::min(i, settings.size() - 1)], i == 0 && listChanged_ && !tailFirst,
                          runningIndex);
            if (i == 0) {
                listChanged_ = false;
            }
            write(segments[i], false, segments[i].stopFlag, runningIndex, bytes,
                  i == 0 ? tailPaths : currentPaths_);
            runningIndex = largestWriterIndex();
        }
    }
    // A later write in the same format replaces its slot; the sum covers batches whose segments
    // differ in format.
    savedBytes = bytes[mat] + bytes[csv] + bytes[zview];
    return runningIndex;
}

uint64_t SaveEngineImpl::write(DAQNodeTree& tree, bool filtered, bool endsRecording, uint64_t runningIndex,
                               int64_t* bytes, const std::vector<std::string>& paths) {
    if (gaps_.mark(tree, paths, endsRecording) > 0) {
        const std::string report = gaps_.describe(numberedDirectoryName(kStreamName, runningIndex));
        {
            std::lock_guard lock(settingsMutex);
            gapsParam_->setString(report);
        }
        ++statusChanges_;
    }
    uint64_t index = runningIndex;
    switch (fileFormat_) {
        case 0:
            // Split segments already hold just their own streams; the uncut work tree needs the
            // filter.
            index = filtered ? matWriter_->saveFiltered(tree, paths) : matWriter_->saveTree(tree);
            bytes[mat] = static_cast<int64_t>(matWriter_->getSavedBytes());
            break;
        case 1:
            index = filtered ? csvWriter_->saveFiltered(tree, paths) : csvWriter_->saveTree(tree);
            bytes[csv] = static_cast<int64_t>(csvWriter_->savedBytes());
            break;
        case 2:
            index = filtered ? zviewWriter_->saveFiltered(tree, paths) : zviewWriter_->saveTree(tree);
            bytes[zview] = static_cast<int64_t>(zviewWriter_->savedBytes());
            break;
        default:
            // Nothing written must not pass for a recording.
            requireKnownFileFormat(fileFormat_);
    }
    // Tells applySettings whether this save already moved to another folder: 4 in and 5 out means
    // the next change of settings keeps 5, while 4 out lets it raise the number to 5.
    writersAdvanced_ = index != runningIndex;
    return index;
}

// The counts drift apart when the format changes, as each writer keeps its own: 3, 5 and 2 give 5.
uint64_t SaveEngineImpl::largestWriterIndex() const {
    return std::max({matWriter_->getDirectoryCounter(), csvWriter_->getDirectoryCounter(),
                     zviewWriter_->getFolderCounter()});
}

void SaveEngineImpl::applySettings(const StreamingTransition& entry, bool listChanged,
                                   uint64_t& runningIndex) {
    // Each comparison comes before its assignment, or no change would be seen. While the stored
    // delimiter is empty, as before the first transition, a new one does not count as a change.
    const bool formatChanged = entry.fileFormat != fileFormat_;
    fileFormat_ = entry.fileFormat;
    // One folder's files share one number format: a new delimiter or locale starts the next folder.
    const bool delimiterChanged =
        !csvDelimiter_.empty() && (csvDelimiter_ != entry.csvDelimiter || locale_ != entry.locale);
    csvDelimiter_ = entry.csvDelimiter;
    locale_ = entry.locale;
    csvWriter_->setSeparator(csvDelimiter_);
    csvWriter_->setLocale(locale_);
    const bool directoryChanged = updateDirectory(entry.streamingDrive);
    // Several changes together raise the number once. writersAdvanced_ starts as true, so the
    // settings of the first recording do not raise it.
    if ((listChanged || directoryChanged || delimiterChanged || formatChanged) && !writersAdvanced_) {
        ++runningIndex;
    }
    // Done after updateDirectory, which may have replaced the writers.
    csvWriter_->setDirectoryCounter(runningIndex);
    matWriter_->setDirectoryCounter(runningIndex);
}

bool SaveEngineImpl::updateDirectory(const std::string& directory) {
    bool changed = false;
    // A transition without a drive keeps the folder rather than recording to the file-system root.
    if (!directory.empty()) {
        std::lock_guard lock(settingsMutex);
        // Compared with the base folder, not with dataDirectory_, which would differ each time
        // once a session folder is added.
        if (directory != this->directory()) {
            setDirectory(directory);
            changed = true;
        }
    }
    if (changed) {
        dataDirectory_ = sessionFolder().empty() ? directory : joinPath(directory, sessionFolder());
        // Read from the old writers before makeWriters replaces them, so numbering goes on in the
        // new folder: 7 stays 7.
        const uint64_t index = largestWriterIndex();
        makeWriters(index);
    }
    std::error_code error;
    // Looked at on each call, so a folder removed during the session is created again. A failed
    // query does not throw and counts as no folder.
    if (!std::filesystem::is_directory(dataDirectory_, error)) {
        std::lock_guard lock(dataMutex_);
        createDirectories(dataDirectory_);
    }
    return changed;
}

// Runs on the session thread as well as the module thread, hence the atomic count. Callers must
// not hold dataMutex_ or settingsMutex.
void SaveEngineImpl::reportError(const std::string& text) {
    QO_LOG(logging::error) << "SaveEngine: " << text;
    {
        std::lock_guard lock(settingsMutex);
        errorParam_->setString(text);
    }
    ++statusChanges_;
}

}  // namespace kelvor::impl
