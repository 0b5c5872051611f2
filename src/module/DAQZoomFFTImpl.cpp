// The zoom FFT module's parameters, set-up and subscriptions.
#include "module/DAQZoomFFTImpl.hpp"

#include <algorithm>
#include <cmath>

#include <boost/algorithm/string/case_conv.hpp>

#include "base/DoubleText.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "module/ModulePaths.hpp"
#include "module/SettingCopy.hpp"
#include "module/ZoomFFTLimits.hpp"
#include "node/FFTWindow.hpp"

namespace kelvor::impl {

namespace {

// Key of ffts_: runOnce looks it up with the lower-cased event path, so the device given here must
// be lower case too.
std::string samplePath(const std::string& device, uint64_t demod) {
    return "/" + device + "/demods/" + std::to_string(demod) + "/sample";
}

}  // namespace

DAQZoomFFTImpl::DAQZoomFFTImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                               Clock clock)
    : DAQBaseImpl("zoomFFT", sink, server, folders, TIME_CRITICAL),
      demods_(kInitialDemodRecords),
      event_(std::make_unique<QOEvent>()),
      lane_(std::move(clock)) {
    for (const ModuleParamPtr& parameter : std::initializer_list<ModuleParamPtr>{
             params_.device, params_.bit, params_.overlap, params_.mode, params_.loopcount, params_.endless,
             params_.absolute, params_.settlingTime, params_.settlingTc, params_.window}) {
        addParam(parameter);
    }
}

DAQZoomFFTImpl::~DAQZoomFFTImpl() {
    // The module thread works on the members below: it ends before they go.
    try {
        DAQBaseImpl::stop();
    } catch (...) {
        QO_LOG(logging::error) << name << ": could not stop the zoom FFT thread.";
    }
}

// Asks for a restart; serveRestart answers with transferModuleParams, then executeImpl, so
// parameters written just before still count.
void DAQZoomFFTImpl::execute() {
    requestRestart();
}

std::pair<bool, bool> DAQZoomFFTImpl::checkNewData(uint64_t& lastTimestamp) {
    return DAQBaseImpl::checkNewData(lastTimestamp, lastTimestamp_);
}

// Brings params_ into settings_ with settingsMutex held and writes corrected values back, so the
// user sees what is in force. Returns true when a changed value calls for a restart;
// applyChangedParams then runs executeImpl, which drops the spectra so far. The |= does not
// short-circuit, so later settings are copied even after an earlier one has changed.
bool DAQZoomFFTImpl::transferModuleParams() {
    bool changed = false;
    // Event paths arrive in lower case: the device must match them.
    const std::string device = boost::algorithm::to_lower_copy(params_.device->getValue());
    if (device != params_.device->getValue()) {
        params_.device->setString(device);
    }
    changed |= copyValue(settings_.device, device);
    if (!settings_.device.empty()) {
        timeBase_ = connection.getTimeBase("/" + settings_.device + "/");
    } else {
        QO_LOG(logging::warning) << "No device available. Will use default value.";
    }

    // executeImpl uses the exponent as a shift count, so only the clamped value may reach
    // settings_.
    const int64_t bit = std::clamp(params_.bit->getValue(), kMinZoomFFTBit, kMaxZoomFFTBit);
    if (bit != params_.bit->getValue()) {
        const std::string requested = std::to_string(params_.bit->getValue());
        params_.bit->setInt(bit);
        reportCorrection(*params_.bit, "FFT length exponent " + requested + " lies outside " +
                                           std::to_string(kMinZoomFFTBit) + " to " + std::to_string(kMaxZoomFFTBit) +
                                           ": corrected to " + std::to_string(bit) + ".");
    }
    changed |= copyValue(settings_.bit, bit);

    double overlap = params_.overlap->getValue();
    // NaN needs its own test: it compares false with both bounds, and std::clamp would hand it
    // back. So 1.5 becomes 0.99, while -0.2 and NaN become 0.
    if (overlap < 0.0 || overlap > 0.99 || std::isnan(overlap)) {
        const std::string requested = doubleText(overlap);
        overlap = std::isnan(overlap) ? 0.0 : std::clamp(overlap, 0.0, 0.99);
        params_.overlap->setDouble(overlap);
        reportCorrection(*params_.overlap,
                         "Overlap " + requested + " lies outside 0 to 0.99: corrected to " + doubleText(overlap) + ".");
    }
    changed |= copyValue(settings_.overlap, overlap);

    // A mode or window the transform does not know is refused: the one in force stays and is shown.
    if (params_.mode->getValue() < 0 || params_.mode->getValue() > 4) {
        const std::string requested = std::to_string(params_.mode->getValue());
        // With mode 2 in force, a request for 7 puts 2 back into the parameter; the copy below
        // then finds no change and the transforms stay.
        params_.mode->setInt(settings_.mode);
        reportCorrection(*params_.mode, "Illegal mode setting for zoom FFT. Mode " + requested + " refused, mode " +
                                            std::to_string(settings_.mode) + " kept.");
    }
    changed |= copyValue(settings_.mode, params_.mode->getValue());

    if (params_.loopcount->getValue() < 1) {
        // Counted as a number of spectra: below one the count would never be reached.
        const std::string requested = std::to_string(params_.loopcount->getValue());
        params_.loopcount->setInt(1);
        reportCorrection(*params_.loopcount, "Zoom FFT loop count " + requested + " is below 1; using 1.");
    }
    // Neither of these two counts as a change: showSpectrum reads both after each full-length
    // spectrum, so the run goes on with the new values. With two spectra done, raising the count
    // from 3 to 5 ends the run after the fifth.
    copyValue(settings_.loopcount, params_.loopcount->getValue());
    copyValue(settings_.endless, params_.endless->getValue() != 0);
    changed |= copyValue(settings_.absolute, params_.absolute->getValue() != 0);
    changed |= copyValue(settings_.settlingTime, params_.settlingTime->getValue());
    changed |= copyValue(settings_.settlingTc, params_.settlingTc->getValue());

    if (!isFFTWindowKind(params_.window->getValue())) {
        const std::string requested = std::to_string(params_.window->getValue());
        params_.window->setInt(settings_.window);
        reportCorrection(*params_.window, "Unknown FFT window function. Window " + requested + " refused, window " +
                                              std::to_string(settings_.window) + " kept.");
    }
    changed |= copyValue(settings_.window, params_.window->getValue());
    return changed;
}

// Starts a run from settings_, on the module thread with settingsMutex held. The device is checked
// before anything is touched, so a refused start leaves the earlier results and the finished state
// as they were.
void DAQZoomFFTImpl::executeImpl() {
    if (settings_.device.empty()) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("Device has not been set. The parameter 'zoomFFT/device' must be set to a device ID in "
                           "order for the zoom FFT module to work."));
    }
    progress_ = 0.0;
    // A transform of the old settings is of no use any more.
    lane_.waitFinished();
    // The map is rebuilt whole: a demodulator whose mark was cleared loses its transform here, and
    // one marked since the last run gains one.
    ffts_.clear();
    for (uint64_t m = 0; m < demods_.size(); ++m) {
        DemodSweepInfo& demod = demods_[m];
        if (!demod.subscribed) {
            continue;
        }
        const std::string base = "/" + settings_.device + "/demods/" + std::to_string(m) + "/";
        // The filter is read from the instrument once per run; later changes arrive as events and
        // go through changeFilterSetting.
        demod.timeconstant = connection.getDouble(base + "timeconstant");
        demod.order = static_cast<int32_t>(connection.getInt(base + "order"));
        ffts_[samplePath(settings_.device, m)] = std::make_shared<BinaryFFT>(
            settings_.bit, settings_.mode, settings_.absolute, settings_.overlap, m, demod.timeconstant,
            demod.order, timeBase_, settings_.window);
        QO_LOG(logging::debug) << "Will execute zoomFFT on following demodulator " << m;
    }
    demodPrefix_ = "/" + settings_.device + "/demods";
    live_.clear();
    delivered_.clear();
    // The shift is done in 64 bits; bit 15 gives a full length of 32768 points.
    const uint64_t fullPoints = BinaryFFT::spectrumPoints(settings_.mode, uint64_t{1} << settings_.bit);
    spares_->keep(fullPoints, kMaxSpareSpectra, kMaxSpareSpectrumBytes);
    loopCounter_ = 0;
    // showSpectrum adds a chunk for a full-length spectrum when this is set and the path has a
    // node already. live_ was just cleared, so the first spectrum makes its node instead.
    newLoop_ = true;
    // Stands last, so that a failed device read above leaves the finished state as it was; once it
    // is cleared, runOnce polls instead of waiting.
    setFinished(false);
}

// Marks the demodulators the path names and subscribes three nodes for each: the samples feed the
// transform, the other two let changeFilterSetting follow the filter. A new mark gets its
// transform at the next executeImpl.
void DAQZoomFFTImpl::onSubscribe(const std::string& path) {
    const std::string device = extractDeviceFromPath(path);
    std::vector<uint64_t> named;
    expandDemodPath(path, demods_, named, connection, device, markDemod, markAllDemods);
    if (named.empty()) {
        return;
    }
    try {
        connection.sync();
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Flush command failed.";
    }
    for (const uint64_t index : named) {
        const std::string base = "/" + device + "/demods/" + std::to_string(index) + "/";
        subscribeNode(base + "sample");
        subscribeNode(base + "order");
        subscribeNode(base + "timeconstant");
    }
}

// Gives back the three nodes that onSubscribe asked for, so the two lists must stay alike. ffts_
// is untouched: the transform goes with the next executeImpl.
void DAQZoomFFTImpl::onUnsubscribe(const std::string& path) {
    const std::string device = extractDeviceFromPath(path);
    std::vector<uint64_t> named;
    expandDemodPath(path, demods_, named, connection, device, clearDemod,
                    [](DemodSweepInfos& records, DAQConnection&, const std::string&) { clearAllDemods(records); });
    for (const uint64_t index : named) {
        const std::string base = "/" + device + "/demods/" + std::to_string(index) + "/";
        unsubscribeNode(base + "sample");
        unsubscribeNode(base + "order");
        unsubscribeNode(base + "timeconstant");
    }
}

}  // namespace kelvor::impl
