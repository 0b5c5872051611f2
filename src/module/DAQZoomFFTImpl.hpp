#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.hpp"
#include "client/QOEvent.hpp"
#include "module/BinaryFFT.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/DemodSweepInfo.hpp"
#include "module/SpectrumLane.hpp"
#include "module/SpectrumPool.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

// The zoom FFT module's working copy of its parameters.
struct ZoomFFTSettings {
    std::string device;
    int64_t bit = 15;
    double overlap = 0.0;
    int64_t mode = 0;
    int64_t loopcount = 1;
    bool endless = false;
    bool absolute = false;
    double settlingTime = 0.0;
    double settlingTc = 0.0;
    int32_t window = 1;
};

// The zoom FFT module's parameters, in the order they are registered.
struct ZoomFFTParameters {
    std::shared_ptr<ModuleParamString> device = std::make_shared<ModuleParamString>("device", "");
    std::shared_ptr<ModuleParamInt> bit = std::make_shared<ModuleParamInt>("bit", 15);
    std::shared_ptr<ModuleParamDouble> overlap = std::make_shared<ModuleParamDouble>("overlap", 0.0);
    std::shared_ptr<ModuleParamInt> mode = std::make_shared<ModuleParamInt>("mode", 0);
    std::shared_ptr<ModuleParamInt> loopcount = std::make_shared<ModuleParamInt>("loopcount", 1);
    std::shared_ptr<ModuleParamInt> endless = std::make_shared<ModuleParamInt>("endless", 0);
    std::shared_ptr<ModuleParamInt> absolute = std::make_shared<ModuleParamInt>("absolute", 0);
    std::shared_ptr<ModuleParamDouble> settlingTime = std::make_shared<ModuleParamDouble>("settling/time", 0.0);
    std::shared_ptr<ModuleParamDouble> settlingTc = std::make_shared<ModuleParamDouble>("settling/tc", 0.0);
    std::shared_ptr<ModuleParamInt> window = std::make_shared<ModuleParamInt>("window", 1);
};

namespace impl {

// The zoom FFT module: spectra of the subscribed demodulators of one instrument, one result node per
// demodulator sample path, one spectrum per chunk. The session thread sets parameters, subscribes,
// executes and reads; the module thread polls its connection, transforms and builds the results.
//
// `settingsMutex` guards the parameters, `settings_`, `timeBase_`, `demods_` (the subscription marks) and,
// while the module is finished, `live_`. The read hand-over's mutex guards `transfer_`. Everything else
// belongs to the module thread; `progress_` and `lastTimestamp_` are atomic for the session's reads. The
// transforms run on `lane_`, which owns a BinaryFFT while it transforms it. `spares_` guards itself: a
// reader's thread gives spectra back to it.
class DAQZoomFFTImpl : public DAQBaseImpl {
public:
    DAQZoomFFTImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                   Clock clock = Clock());
    ~DAQZoomFFTImpl() override;

    void execute() override;
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override;
    void setWaveProperties(DAQNodeTree& /*tree*/, const std::string& /*path*/,
                           const std::vector<qoWaveProperty>& /*properties*/) override {}
    void onSubscribe(const std::string& path) override;
    void onUnsubscribe(const std::string& path) override;
    void readSpecifics(DAQNodeTree& tree) override;
    double progress() const override { return progress_; }
    void runOnce() override;

private:
    // Under settingsMutex (DAQZoomFFTImpl.cpp).
    bool transferModuleParams();
    void executeImpl();

    // The module thread (DAQZoomFFTLoop.cpp).
    void serveRestart();
    void applyChangedParams();
    void startTransformIfDue(const std::shared_ptr<BinaryFFT>& fft, const std::string& path);
    // Shows a finished transform's spectrum; the storage it replaces goes back to the spares.
    void placeSpectrum(SpectrumJob& job);
    void showSpectrum(SpectrumJob& job);
    void changeFilterSetting(const std::string& path);
    void serveTransfer();
    // The live spectra, or once a reader has taken them all, the newest ones it took.
    const DAQNodeTree& resultsToSave() const;
    // Drops the oldest spectra of every node beyond the live tree's bounds; their storage goes back.
    void boundLiveTree();

    ZoomFFTParameters params_;
    ZoomFFTSettings settings_;
    double timeBase_ = 1.0 / 210e6;
    DemodSweepInfos demods_;

    std::map<std::string, std::shared_ptr<BinaryFFT>> ffts_;
    std::string demodPrefix_;
    DAQNodeTree live_;
    DAQNodeTree transfer_;
    // A copy of the newest spectrum of each path handed to a reader: a continuous run is read as it goes,
    // and Save after its Stop writes what the plot shows. The module thread's alone.
    DAQNodeTree delivered_;
    // Storage of full-length spectra for the transforms to fill again. After the result trees: it goes
    // first, and their nodes then free their storage instead of giving it back.
    const std::shared_ptr<SpectrumPool> spares_ = std::make_shared<SpectrumPool>();
    std::unique_ptr<QOEvent> event_;
    std::string eventPath_;
    uint64_t loopCounter_ = 0;
    bool newLoop_ = true;
    bool warnedDropped_ = false;
    std::atomic<double> progress_{0.0};
    std::atomic<uint64_t> lastTimestamp_{0};
    // Last: its thread ends before the members it reads go.
    SpectrumLane lane_;
};

}  // namespace impl
}  // namespace kelvor
