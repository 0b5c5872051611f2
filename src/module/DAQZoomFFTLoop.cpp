// The zoom FFT module's thread: one turn serves the session's requests, polls one event and turns it into
// spectra or a filter change.
#include <algorithm>
#include <thread>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "module/DAQZoomFFTImpl.hpp"
#include "module/ZoomFFTLimits.hpp"
#include "node/Data.hpp"

namespace kelvor::impl {

namespace {

constexpr std::chrono::milliseconds kEmptyPollPause{1};
constexpr int64_t kSpectrumPollTimeoutMs = 500;
// While a transform runs its spectrum is collected between polls: a slow stream must not hold it back.
constexpr int64_t kTransformPollTimeoutMs = 5;

uint64_t spectrumBytes(const qoNode& node) {
    const auto* spectra = dynamic_cast<const qoData<CoreSpectrumWave>*>(&node);
    if (spectra == nullptr || spectra->chunks.empty() || spectra->chunks.back()->data.empty()) {
        return 0;
    }
    const CoreSpectrumWave& wave = spectra->chunks.back()->data.back();
    return wave.doubleSignals.size() * wave.samplecount * sizeof(double);
}

}  // namespace

void DAQZoomFFTImpl::runOnce() {
    serveFinishRequest();
    serveRestart();
    applyChangedParams();
    if (finished()) {
        serveTransfer();
        if (!serveSaveRequest(resultsToSave())) {
            waitForWork();
        }
        return;
    }
    if (std::optional<SpectrumJob> job = lane_.takeFinished()) {
        placeSpectrum(*job);
        startTransformIfDue(job->fft, job->path);
    }
    pollServer(*event_, lane_.busy() ? kTransformPollTimeoutMs : kSpectrumPollTimeoutMs);
    const bool hasValues = event_->valueType != QO_VALUE_TYPE_NONE && event_->count != 0;
    if (hasValues) {
        eventPath_.assign(event_->path);
        boost::algorithm::to_lower(eventPath_);
        if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE) {
            const auto found = ffts_.find(eventPath_);
            if (found != ffts_.end()) {
                found->second->addSamples(*event_);
                startTransformIfDue(found->second, eventPath_);
            }
        } else if (boost::algorithm::starts_with(eventPath_, demodPrefix_)) {
            changeFilterSetting(eventPath_);
        }
    }
    serveTransfer();
    if (!hasValues) {
        std::this_thread::sleep_for(kEmptyPollPause);
    }
    serveSaveRequest(resultsToSave());
}

void DAQZoomFFTImpl::serveRestart() {
    serveRestartRequest([this] {
        // A setting written just before the execute counts for it, though the loop has not taken it yet.
        transferModuleParams();
        executeImpl();
    });
}

void DAQZoomFFTImpl::applyChangedParams() {
    takeSettings([this] {
        try {
            if (transferModuleParams() && !finished()) {
                executeImpl();
            }
        } catch (const QOException& error) {
            // A device that cannot be read must not end the module: it goes on with what it had.
            QO_LOG(logging::error) << "Zoom FFT settings not taken over: " << error.getMessage();
        }
    });
}

void DAQZoomFFTImpl::startTransformIfDue(const std::shared_ptr<BinaryFFT>& fft, const std::string& path) {
    // A transform due while another runs waits for the next samples: none is queued.
    if (finished() || lane_.busy() || !fft->isReady()) {
        return;
    }
    // Without a plan no transform is run: there is nothing to show.
    if (fft->loadTransform()) {
        CoreSpectrumWave storage = spares_->take(BinaryFFT::spectrumPoints(settings_.mode, fft->length()));
        lane_.start({fft, path, fft->length(), fft->fullLength(), std::move(storage), false, nullptr});
    }
}

void DAQZoomFFTImpl::placeSpectrum(SpectrumJob& job) {
    if (job.transformed) {
        showSpectrum(job);
    }
    spares_->give(std::move(job.spectrum));
}

void DAQZoomFFTImpl::showSpectrum(SpectrumJob& job) {
    qoNodePtr& slot = live_[job.path];
    if (!slot) {
        slot = spares_->recyclingNode();
        slot->setFlag(true);
        newLoop_ = false;
    } else if (job.fullLength && newLoop_) {
        live_.addChunkToAll();
        newLoop_ = false;
    }
    auto& node = static_cast<qoData<CoreSpectrumWave>&>(*slot);
    if (node.chunks.empty()) {
        node.addChunks(1);
    }
    auto& chunk = *node.chunks.back();
    if (chunk.data.empty()) {
        chunk.data.emplace_back();
    }
    // The spectrum it replaces (a coarser one of this loop, or a placeholder) goes back to the spares.
    std::swap(chunk.data.back(), job.spectrum);
    const uint64_t stamp = chunk.data.back().timestamp;
    lastTimestamp_ = stamp;
    bool done = false;
    if (job.fullLength) {
        ++loopCounter_;
        newLoop_ = true;
        done = !settings_.endless && loopCounter_ >= static_cast<uint64_t>(settings_.loopcount);
    }
    node.setLastTimestamp(stamp);
    progress_ = static_cast<double>(job.length) / static_cast<double>(uint64_t{1} << job.fft->bit());
    boundLiveTree();
    if (done) {
        // Last: a reader that sees the module finished reads the results without the module thread.
        std::lock_guard lock(settingsMutex);
        setFinished(true);
        QO_LOG(logging::status) << "Finished loop " << loopCounter_ << " out of " << settings_.loopcount;
    }
}

void DAQZoomFFTImpl::boundLiveTree() {
    uint64_t bytesPerEntry = 0;
    uint64_t entries = 0;
    for (const auto& [path, node] : live_) {
        bytesPerEntry += spectrumBytes(*node);
        entries = std::max(entries, node->chunkCount());
    }
    const uint64_t byBytes = bytesPerEntry == 0 ? kMaxLiveSpectra : kMaxLiveSpectrumBytes / bytesPerEntry;
    const uint64_t keep = std::max<uint64_t>(1, std::min(kMaxLiveSpectra, byBytes));
    if (entries <= keep) {
        return;
    }
    for (auto& [path, node] : live_) {
        auto& spectra = static_cast<qoData<CoreSpectrumWave>&>(*node);
        while (spectra.chunks.size() > keep) {
            spares_->reclaim(spectra.chunks.front());
            spectra.chunks.pop_front();
        }
    }
    if (!warnedDropped_) {
        warnedDropped_ = true;
        QO_LOG(logging::warning) << "Zoom FFT results not read: the oldest spectra are dropped, " << keep
                                 << " kept.";
    }
}

void DAQZoomFFTImpl::changeFilterSetting(const std::string& path) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, path, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
    if (parts.size() != 5) {
        return;
    }
    const auto found = ffts_.find(demodPrefix_ + "/" + parts[3] + "/sample");
    if (found == ffts_.end()) {
        return;
    }
    BinaryFFT& fft = *found->second;
    if (lane_.busyWith(fft)) {
        // The spectrum in transform was taken with the old setting: it is shown, then the change applies.
        if (std::optional<SpectrumJob> job = lane_.waitFinished()) {
            placeSpectrum(*job);
        }
    }
    const std::string& leaf = parts[4];
    if (leaf == "timeconstant") {
        qoData<CoreDouble> value(0);
        value.addChunks(1);
        value.appendData(*event_);
        fft.setTimeConstant(value.getLastValue().value);
    } else if (leaf == "order") {
        qoData<CoreInteger> value(0);
        value.addChunks(1);
        value.appendData(*event_);
        fft.setOrder(static_cast<int32_t>(value.getLastValue().value));
    } else if (leaf != "rate") {
        return;
    }
    fft.restart();
}

void DAQZoomFFTImpl::serveTransfer() {
    serveReadRequest([this] {
        std::lock_guard lock(settingsMutex);
        transfer_.clear();
        if (finished()) {
            // A read asked for before the run ended gets a copy, as later reads do: Save needs the results.
            live_.copyFrom(transfer_);
            return;
        }
        live_.swap(transfer_);
        for (const auto& [path, node] : transfer_) {
            const auto kept = delivered_.find(path);
            if (!node || (kept != delivered_.end() &&
                          kept->second->getLastChunkTimestamp() == node->getLastChunkTimestamp())) {
                continue;
            }
            if (qoNodePtr newest = node->createWithLastChunk(); !newest->allChunksEmpty()) {
                delivered_[path] = std::move(newest);
            }
        }
        if (!newLoop_) {
            // The spectrum still being refined goes on in the module and comes again, refined.
            for (const auto& [path, node] : transfer_) {
                live_[path] = node->createWithLastHeader();
            }
        }
    });
}

const DAQNodeTree& DAQZoomFFTImpl::resultsToSave() const {
    const bool liveHolds = std::any_of(live_.begin(), live_.end(),
                                       [](const auto& entry) { return entry.second && !entry.second->allChunksEmpty(); });
    return liveHolds ? live_ : delivered_;
}

void DAQZoomFFTImpl::readSpecifics(DAQNodeTree& tree) {
    {
        std::lock_guard lock(settingsMutex);
        if (finished()) {
            // A copy of the nodes: a reader that drains its tree leaves the module's results whole.
            tree.clear();
            live_.copyFrom(tree);
            return;
        }
    }
    requestRead("zoom FFT", [this, &tree] { tree.swap(transfer_); });
}

}  // namespace kelvor::impl
