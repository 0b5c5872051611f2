// The sweep module's parameters: copied into the working settings and corrected against the instrument.
#include <algorithm>
#include <cmath>

#include <boost/regex.hpp>

#include "base/DeviceFamily.hpp"
#include "base/DoubleText.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQSweeperImpl.hpp"
#include "module/ModulePaths.hpp"
#include "module/SettingCopy.hpp"
#include "module/SweepLimits.hpp"

namespace kelvor::impl {

namespace {

// NaN differs from itself: it still counts as unchanged.
bool copyDouble(double& field, double value) {
    if (field == value || (std::isnan(field) && std::isnan(value))) {
        return false;
    }
    field = value;
    return true;
}

// Lets limitFrequency clamp a magnitude and keep the direction: 5 with the sign of -2 gives -5.
double withSignOf(double magnitude, double value) {
    return std::copysign(magnitude, value);
}

// Distance set between start and stop when they meet or cross, in the unit of the grid values.
constexpr double kPairGap = 0.01;

}  // namespace

// The result depends on both the gridnode parameter and the device, so gridPath has to be rebuilt
// when either changes; readDeviceLimits and transferGridNode each do so.
std::string DAQSweeperImpl::expandGridPath() const {
    return expandRelativePath(params_.gridnode->getValue(), settings_.device);
}

// Needs a non-empty settings_.device, which the caller checks. It has to run before start and stop
// are limited, since limitFrequency and orderStartAndStop compare against the values read here.
void DAQSweeperImpl::readDeviceLimits() {
    const std::string root = "/" + settings_.device;
    limits_.timeBase = connection.getTimeBase(root + "/");
    // The last divisor is 2 to the power of 48. A time base of 5e-10 s gives 4e9 / 2.81e14, about
    // 1.42e-5 Hz.
    limits_.frequencyResolution = 2.0 / limits_.timeBase / 281474976710656.0;
    std::vector<unsigned char> type;
    connection.getByte(root + "/features/devtype", type);
    const auto family = deviceFamilyFromType(std::string(type.begin(), type.end()));
    if (!family) {
        BOOST_THROW_EXCEPTION(QOAPIException("Unknown device type."));
    }
    limits_.deviceFamily = *family;
    limits_.kx2 = *family == DEVICE_FAMILY_KX2;
    // The four reads share one try block: the first that throws a QOException skips the rest, and
    // those limits keep the values they had. The transfer then goes on with a warning only.
    try {
        limits_.minFrequency = connection.getDouble(root + "/system/properties/minfreq");
        limits_.maxFrequency = connection.getDouble(root + "/system/properties/maxfreq");
        limits_.negativeFrequencies = connection.getInt(root + "/system/properties/negativeFreq") != 0;
        limits_.minTimeConstant = connection.getDouble(root + "/system/properties/mintimeconstant");
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << error.getMessage()
                                 << " This warning is most likely triggered due an outdated Velmar Data Server "
                                    "version.";
    }
    // The corrected stop is also written to the parameter, because transferModuleParams copies
    // stop from there later in the same pass.
    if (settings_.stop > limits_.maxFrequency) {
        settings_.stop = limits_.maxFrequency;
        params_.stop->setDouble(settings_.stop);
        reportCorrection(*params_.stop, "Sweep stop value larger than maximal possible frequency. Will adjust stop value.");
    }
    QO_LOG(logging::debug) << "Frequency resolution: " << limits_.frequencyResolution
                           << "Hz, max frequency: " << limits_.maxFrequency
                           << "Hz, min timeconstant: " << limits_.minTimeConstant << "s";
    settings_.gridPath = expandGridPath();
}

// Sorts the grid node into oscillator frequency, AWG trigger or anything else, and sets the flags
// that later steps depend on. The result is true on each normal return; a path with characters
// outside lower-case letters, digits and slashes, or an empty one, throws before any flag is
// touched.
bool DAQSweeperImpl::transferGridNode() {
    static const boost::regex allowed("^[a-z0-9\\/]+$");
    static const boost::regex oscillator("(/dev[0-9]+/)?oscs/[0-9]/freq");
    static const boost::regex awgTrigger("(/dev[0-9]+/)?awgs/[0-9]/sweep/awgtrigs/([0-3])");
    const std::string value = params_.gridnode->getValue();
    if (!boost::regex_match(value, allowed)) {
        BOOST_THROW_EXCEPTION(QOAPINotFoundException());
    }
    // regex_match needs the whole string to fit, with or without the device prefix: both
    // "oscs/0/freq" and "/dev12/oscs/0/freq" count. Start and stop are held to the instrument's
    // frequency range only while this flag is set.
    oscillatorGrid_ = boost::regex_match(value, oscillator);
    boost::smatch trigger;
    settings_.awgTriggerGrid = boost::regex_match(value, trigger, awgTrigger);
    settings_.gridPath = expandGridPath();
    if (settings_.awgTriggerGrid) {
        // The parameter has to be set along with the setting, since transferModuleParams copies
        // awgcontrol later and would otherwise switch it off again.
        if (!settings_.awgControl) {
            settings_.awgControl = true;
            params_.awgcontrol->setInt(1);
        }
        // Group 1 is the optional device prefix and group 2 the trigger digit. Triggers 0 to 3
        // select bits 10 to 13, so trigger 2 gives 1 << 12 = 4096.
        settings_.awgTriggerMask = 1u << (10 + std::stoi(trigger[2].str()));
        fast_ = false;
    } else {
        // Equals bit 10, the same mask that trigger 0 gets.
        settings_.awgTriggerMask = 1024;
    }
    return true;
}

// Clamps one end of the sweep and writes a correction to both the working value and its parameter,
// so the next transfer sees no difference. The text in which selects the message and, for "start",
// the lower-limit test.
void DAQSweeperImpl::limitFrequency(const std::shared_ptr<ModuleParamDouble>& parameter, double& value,
                                    const char* which) {
    const std::string below = std::string("Sweep ") + which + " value smaller than minimal possible frequency. "
                              "Will adjust " + which + " value.";
    const std::string above = std::string("Sweep ") + which + " value larger than maximal possible frequency. "
                              "Will adjust " + which + " value.";
    const bool isStart = std::string(which) == "start";
    double corrected = value;
    const char* warning = nullptr;
    if (limits_.negativeFrequencies) {
        // Here the limits apply to the magnitude and the sign is kept. With a range of 1 to 1000,
        // -0.5 becomes -1 and -2000 becomes -1000.
        if (limits_.minFrequency > std::abs(value)) {
            corrected = withSignOf(limits_.minFrequency, value);
            warning = "below";
        } else if (limits_.maxFrequency < std::abs(value)) {
            corrected = withSignOf(limits_.maxFrequency, value);
            warning = "above";
        }
    } else if (isStart ? value < limits_.minFrequency : limits_.minFrequency > std::abs(value)) {
        // Clamped to the instrument's minimum: a fixed 10 Hz may lie outside the instrument's range.
        corrected = limits_.minFrequency;
        warning = "below";
    } else if (value > limits_.maxFrequency) {
        corrected = limits_.maxFrequency;
        warning = "above";
    }
    // A NaN fails each comparison above, so it gets here without a warning and stays as it is.
    if (warning != nullptr) {
        value = corrected;
        parameter->setDouble(value);
        reportCorrection(*parameter, std::string(warning) == "below" ? below : above);
    }
}

// Restores start < stop by moving the end that was not just set. For start 200 and stop 100, a
// changed start gives stop 200.01, and otherwise start becomes 99.99. If both changed, start wins.
void DAQSweeperImpl::orderStartAndStop(bool startChanged) {
    if (settings_.start < settings_.stop) {
        return;
    }
    if (startChanged) {
        settings_.stop = settings_.start + kPairGap;
        // There is no room above the maximum, so the pair moves down together: with a maximum of
        // 1000, start 1000 ends as 999.99 and stop as 1000. Start then needs writing back too.
        if (oscillatorGrid_ && settings_.stop > limits_.maxFrequency) {
            settings_.stop = limits_.maxFrequency;
            settings_.start = limits_.maxFrequency - kPairGap;
            params_.start->setDouble(settings_.start);
        }
        params_.stop->setDouble(settings_.stop);
        reportCorrection(*params_.stop, "Sweep start value greater than or equal to stop value. Will adjust stop value.");
    } else {
        settings_.start = settings_.stop - kPairGap;
        // The mirror case at the lower limit: with a minimum of 1 and stop 1, the pair becomes 1
        // and 1.01.
        if (oscillatorGrid_ && settings_.start < limits_.minFrequency) {
            settings_.start = limits_.minFrequency;
            settings_.stop = limits_.minFrequency + kPairGap;
            params_.stop->setDouble(settings_.stop);
        }
        params_.start->setDouble(settings_.start);
        reportCorrection(*params_.start, "Sweep stop value less than or equal to start value. Will adjust start value.");
    }
}

// Settles bandwidth mode, bandwidth and mapping against each other, so it must run after all of
// these and the ordered start and stop are in settings_. previousControl is the mode before this
// transfer and tells a user leaving auto mode (2) from one who only set a bandwidth of zero.
void DAQSweeperImpl::checkBandwidthMode(int32_t previousControl) {
    if (settings_.start <= 0.0 || settings_.stop <= 0.0) {
        if (settings_.bandwidthControl == 2) {
            settings_.bandwidthControl = 1;
            params_.bandwidthcontrol->setInt(1);
            reportCorrection(*params_.bandwidthcontrol,
                             "For negative or zero frequencies auto bandwidth mode is not supported. "
                             "Will switch to fixed bandwidth mode.");
        }
        // Applies in whichever mode is active, not only after the switch away from auto.
        if (settings_.bandwidth <= 0.0) {
            settings_.bandwidth = 10.0;
            params_.bandwidth->setDouble(10.0);
            reportCorrection(*params_.bandwidth,
                             "When using negative frequencies a bandwidth setting smaller or equal to zero is not "
                             "supported. Will force a minimal bandwidth of 10Hz. Set the bandwidth to a positive "
                             "value to avoid this message.");
        }
        // A logarithmic grid needs positive ends, as zero and negative values have no real
        // logarithm.
        if (settings_.logMapping) {
            settings_.logMapping = false;
            params_.xmapping->setInt(0);
            reportCorrection(*params_.xmapping,
                             "For negative grid values only linear sweeps are supported. Will switch to linear mode.");
        }
        return;
    }
    // Leaving auto mode with no usable bandwidth gets 10 Hz. Without this branch the test below
    // would switch straight back to auto: a change from mode 2 to 1 with bandwidth 0 now stays in
    // mode 1.
    if (previousControl == 2 && settings_.bandwidthControl != 2) {
        if (settings_.bandwidth <= 0.0) {
            settings_.bandwidth = 10.0;
            params_.bandwidth->setDouble(10.0);
        }
        return;
    }
    if (settings_.bandwidth <= 0.0 && settings_.bandwidthControl != 2) {
        settings_.bandwidthControl = 2;
        params_.bandwidthcontrol->setInt(2);
        reportCorrection(*params_.bandwidthcontrol,
                         "Bandwidth is smaller or equal to zero. Will switch to auto bandwidth mode. "
                         "Set the bandwidth to a positive value to avoid this message.");
    }
}

// Copies the parameters into settings_ and returns whether a change was found that counts;
// endless, xmapping and historylength are taken over without being counted. The order matters: the
// device supplies the limits and the grid node decides whether they apply, so both come before
// start and stop. Corrected values go back into the parameters, which keeps the next pass from
// finding the same difference again.
bool DAQSweeperImpl::transferModuleParams() {
    bool changed = false;
    if (copyValue(settings_.device, params_.device->getValue())) {
        changed = true;
        if (!settings_.device.empty()) {
            readDeviceLimits();
        }
    }
    if (copyValue(gridNode_, params_.gridnode->getValue())) {
        changed = transferGridNode() || changed;
    }
    setDirectory(params_.directory->getValue());
    // The call stands left of the || here and in the lines below, so the copy still happens when
    // changed is already true.
    changed = takeSaveName(*params_.filename, settings_.filename) || changed;
    setFileFormat(static_cast<int32_t>(params_.fileformat->getValue()));

    // Both copies run before the results are combined, because each end is limited only if it
    // changed and orderStartAndStop needs to know about start by itself.
    const bool startChanged = copyDouble(settings_.start, params_.start->getValue());
    const bool stopChanged = copyDouble(settings_.stop, params_.stop->getValue());
    changed = changed || startChanged || stopChanged;
    if (oscillatorGrid_) {
        if (startChanged) {
            limitFrequency(params_.start, settings_.start, "start");
        }
        if (stopChanged) {
            limitFrequency(params_.stop, settings_.stop, "stop");
        }
    }
    // Must follow the limiting, which can make the ends equal: with a minimum of 1, start 0.2 and
    // stop 0.5 both become 1, and stop then moves to 1.01.
    orderStartAndStop(startChanged);

    changed = copyValue(settings_.loopcount, params_.loopcount->getValue()) || changed;
    settings_.endless = params_.endless->getValue() != 0;

    const int64_t requestedPoints = params_.samplecount->getValue();
    if (copyValue(settings_.samplecount, static_cast<uint64_t>(requestedPoints))) {
        settings_.samplecount = std::clamp(settings_.samplecount, kMinSweepPoints, kMaxSweepPoints);
        // A mismatch means the clamp took effect; the message reports the count as it was
        // requested.
        if (static_cast<uint64_t>(requestedPoints) != settings_.samplecount) {
            params_.samplecount->setInt(static_cast<int64_t>(settings_.samplecount));
            reportCorrection(*params_.samplecount,
                             "Sweep point count " + std::to_string(requestedPoints) + " lies outside " +
                                 std::to_string(kMinSweepPoints) + " to " + std::to_string(kMaxSweepPoints) +
                                 "; using " + std::to_string(settings_.samplecount) + ".");
        }
        changed = true;
    }
    changed = copyDouble(settings_.settlingTime, params_.settlingTime->getValue()) || changed;

    if (copyDouble(settings_.settlingTc, params_.settlingTc->getValue())) {
        if (settings_.settlingTc < 1.0) {
            settings_.settlingTc = 1.0;
            params_.settlingTc->set(1.0);
        }
        // First-order settling leaves exp(-tc) of a step, so 5 time constants give about 0.0067.
        // Setting and parameter receive the same number, so the inaccuracy copy below finds no
        // change and the requested tc is not derived anew on that account.
        settings_.settlingInaccuracy = std::exp(-settings_.settlingTc);
        params_.settlingInaccuracy->setDouble(settings_.settlingInaccuracy);
        QO_LOG(logging::warning) << "Sweeper: Deprecated usage of tc settling time specification. "
                                 << "Use settling/inaccuracy instead. "
                                 << "Will use first order settling behavior to convert " << settings_.settlingTc
                                 << "tc to " << settings_.settlingInaccuracy << " inaccuracy setting.";
        changed = true;
    }
    bool deriveSettlingTc = false;
    if (copyDouble(settings_.settlingInaccuracy, params_.settlingInaccuracy->getValue())) {
        const double clamped = std::clamp(settings_.settlingInaccuracy, 1e-15, 0.1);
        // Out-of-range values move to the nearest bound, so 0.5 becomes 0.1 and 0 becomes 1e-15.
        // clamp passes NaN through, which is why it gets 0.01 separately. The requested text is
        // taken before the setting is overwritten.
        if (clamped != settings_.settlingInaccuracy || std::isnan(settings_.settlingInaccuracy)) {
            const std::string requested = doubleText(settings_.settlingInaccuracy);
            settings_.settlingInaccuracy = std::isnan(clamped) ? 0.01 : clamped;
            params_.settlingInaccuracy->setDouble(settings_.settlingInaccuracy);
            reportCorrection(*params_.settlingInaccuracy,
                             "Settling inaccuracy " + requested + " lies outside 1e-15 to 0.1; using " +
                                 doubleText(settings_.settlingInaccuracy) + ".");
        }
        // Only noted here, because the conversion depends on the filter order, which is copied
        // further down.
        deriveSettlingTc = true;
        changed = true;
    }

    settings_.logMapping = params_.xmapping->getValue() == 1;
    // Has to be saved before bandwidthControl is copied a few lines below.
    const int32_t previousControl = settings_.bandwidthControl;
    changed = copyValue(settings_.phaseUnwrap, params_.phaseunwrap->getValue() != 0) || changed;
    changed = copyValue(settings_.scan, params_.scan->getValue()) || changed;
    changed = copyDouble(settings_.averagingTc, params_.averagingTc->getValue()) || changed;
    changed = copyValue(settings_.averagingSample, params_.averagingSample->getValue()) || changed;
    changed = copyValue(settings_.bandwidthControl, params_.bandwidthcontrol->getValue()) || changed;
    changed = copyValue(settings_.sincFilter, params_.sincfilter->getValue() != 0) || changed;
    changed = copyDouble(settings_.maxBandwidth, params_.maxbandwidth->getValue()) || changed;
    changed = copyDouble(settings_.omegaSuppression, params_.omegasuppression->getValue()) || changed;
    changed = copyValue(settings_.bandwidthOverlap, params_.bandwidthoverlap->getValue() != 0) || changed;
    changed = copyValue(settings_.awgControl, params_.awgcontrol->getValue() != 0) || changed;

    // The bandwidth is stored in each mode, but counts as a change only in fixed mode (1).
    if (copyDouble(settings_.bandwidth, params_.bandwidth->getValue()) && settings_.bandwidthControl == 1) {
        changed = true;
    }
    const int64_t previousOrder = settings_.order;
    if (copyValue(settings_.order, params_.order->getValue())) {
        // A new order in fixed mode keeps the time constant and lets the bandwidth follow: the old
        // order turns the bandwidth into tc, then the new order turns tc into a bandwidth. An
        // order of 0 on either side skips this.
        if (settings_.bandwidthControl == 1 && previousOrder != 0 && settings_.order != 0) {
            const double tc = DemodulatorFilter(previousOrder).convertTcNEBW(settings_.bandwidth);
            settings_.bandwidth = DemodulatorFilter(settings_.order).convertTcNEBW(tc);
            params_.bandwidth->setDouble(settings_.bandwidth);
        }
        deriveSettlingTc = true;
        changed = true;
    }
    checkBandwidthMode(previousControl);

    if (copyValue(clearHistory_, params_.clearhistory->getValue() != 0)) {
        changed = true;
    }
    // Zero and negative lengths become 1, so at least one entry is requested.
    historyLength_ = static_cast<uint64_t>(std::max<int64_t>(params_.historylength->getValue(), 1));

    // The setting and the parameter are updated together, so that the next transfer does not
    // mistake the derived value for a use of the deprecated tc parameter.
    if (deriveSettlingTc && settings_.order != 0) {
        settings_.settlingTc = DemodulatorFilter(settings_.order).settlingTimeInTc(settings_.settlingInaccuracy);
        params_.settlingTc->set(settings_.settlingTc);
    }
    return changed;
}

// Notes which boxcars, impedance channels and demodulators the path refers to, then subscribes to
// the extra nodes that go with them. The boxcar and impedance patterns need a numeric index, so a
// wildcard path matches neither.
void DAQSweeperImpl::onSubscribe(const std::string& path) {
    static const boost::regex boxcar("(\\/dev[0-9]+\\/boxcars\\/[0-9]+\\/)sample$");
    static const boost::regex impedance("(\\/dev[0-9]+\\/imps\\/([0-9]+)\\/)sample$");
    const std::string device = extractDeviceFromPath(path);
    boost::smatch match;
    if (boost::regex_match(path, match, boxcar)) {
        // Stores the prefix with its trailing slash: "/dev1/boxcars/0/sample" gives
        // "/dev1/boxcars/0/". onUnsubscribe erases by the same key.
        boxcars_.insert(match[1].str());
    }
    if (boost::regex_match(path, match, impedance) && match[1].matched && match[2].matched) {
        const auto channel = std::stoull(match[2].str());
        // A channel number beyond imps_ is ignored instead of growing the list.
        if (channel < imps_.size()) {
            imps_[channel].enabled = true;
        }
    }
    std::vector<uint64_t> named;
    expandDemodPath(path, demods_, named, connection, device, markDemod, markAllDemods);
    for (const uint64_t index : named) {
        subscribeNode("/" + device + "/demods/" + std::to_string(index) + "/order");
    }
    // An empty grid path only logs a warning; the subscription to the requested path's own extras
    // is already done.
    if (settings_.sincFilter) {
        if (!settings_.gridPath.empty()) {
            subscribeNode(settings_.gridPath);
        } else {
            QO_LOG(logging::warning) << "Tried to subscribe to an empty grid node.";
        }
    }
}

// Undoes the marks of onSubscribe with the same patterns, so a change to a pattern there has to be
// made here as well.
void DAQSweeperImpl::onUnsubscribe(const std::string& path) {
    static const boost::regex boxcar("(\\/dev[0-9]+\\/boxcars\\/[0-9]+\\/)sample$");
    static const boost::regex impedance("(\\/dev[0-9]+\\/imps\\/([0-9]+)\\/)sample$");
    boost::smatch match;
    if (boost::regex_match(path, match, boxcar)) {
        boxcars_.erase(match[1].str());
    }
    if (boost::regex_match(path, match, impedance) && match[2].matched) {
        const auto channel = std::stoull(match[2].str());
        if (channel < imps_.size()) {
            imps_[channel].enabled = false;
        }
    }
    std::vector<uint64_t> named;
    // The lambda only adapts clearAllDemods, which needs just the records, to the three arguments
    // the callback receives.
    expandDemodPath(path, demods_, named, connection, settings_.device, clearDemod,
                    [](DemodSweepInfos& records, DAQConnection&, const std::string&) { clearAllDemods(records); });
    for (const uint64_t index : named) {
        unsubscribeNode("/" + settings_.device + "/demods/" + std::to_string(index) + "/order");
    }
    unsubscribeNode(settings_.gridPath);
}

}  // namespace kelvor::impl
