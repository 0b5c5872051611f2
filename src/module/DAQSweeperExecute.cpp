// Preparing a sweep: which demodulators follow the swept oscillator, bandwidth control, the point tables,
// the visit order and the time estimate.
#include <algorithm>
#include <cmath>

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQSweeperImpl.hpp"
#include "module/ModulePaths.hpp"

namespace kelvor::impl {

namespace {

// Doubles as the starting value of the highest rate in executeImpl, so the overhead estimate there
// never divides by zero.
constexpr double kMinDemodRate = 0.01;
constexpr double kForcedDemodRate = 200.0;
constexpr double kDefaultBandwidth = 2000.0;
// The fixed oscillator of each demodulator on instruments that cannot choose it.
constexpr uint64_t kFixedOscillatorKX2[8] = {0, 0, 0, 1, 1, 1, 0, 1};
// Indexed by demodulator, holding its oscillator. With oscillator 1 swept, this table activates
// demodulators 4 to 7, while the one above activates 3, 4, 5 and 7.
constexpr uint64_t kFixedOscillatorOthers[8] = {0, 0, 0, 0, 1, 1, 1, 1};

}  // namespace

// Runs before executeImpl talks to the instrument, so a refused setting leaves the device as it
// was.
void DAQSweeperImpl::checkParameters() const {
    if (settings_.device.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Device has not been set. The parameter 'sweep/device' must be set to "
                                             "a device ID in order for the sweeper module to work."));
    }
    // Written as a negated comparison so that equal limits and NaN are refused as well.
    if (!(settings_.start < settings_.stop)) {
        BOOST_THROW_EXCEPTION(QOAPIException("Sweep stop value is larger than start value."));
    }
    if (settings_.samplecount < 2) {
        BOOST_THROW_EXCEPTION(QOAPIException("At least two samples must be recorded in a sweep."));
    }
    if (settings_.settlingTime < 0.0) {
        BOOST_THROW_EXCEPTION(QOAPIException("Sweep settling time must be equal or larger zero."));
    }
}

// Sizes the records to the demodulators the device has and returns each one to its defaults, so no
// rate or filter value of an earlier sweep survives. Only the active and subscribed flags are
// carried over. Impedance rates become NaN until findImpedanceChannels reads them.
void DAQSweeperImpl::listDemodulators() {
    const std::size_t count = listDemodIndices(connection, settings_.device).size();
    demods_.resize(count);
    for (DemodSweepInfo& demod : demods_) {
        DemodSweepInfo fresh;
        fresh.active = demod.active;
        fresh.subscribed = demod.subscribed;
        demod = fresh;
    }
    for (ImpSweepInfo& imp : imps_) {
        imp.rate = std::numeric_limits<double>::quiet_NaN();
    }
}

// Marks the demodulators that run on the swept oscillator. sweptOscillator_ must be set and
// listDemodulators must have sized the records before.
void DAQSweeperImpl::findActiveDemodulators() {
    const std::string root = "/" + settings_.device + "/demods/";
    try {
        for (std::size_t k = 0; k < demods_.size(); ++k) {
            demods_[k].oscselect = static_cast<uint64_t>(connection.getInt(root + std::to_string(k) + "/oscselect"));
            demods_[k].active = demods_[k].oscselect == sweptOscillator_;
        }
    } catch (const QOAPIException&) {
        // One failed read is enough to end up here, and the table then replaces the selections
        // already read for lower indices too. Each record gets the swept oscillator as its
        // selection, because findImpedanceChannels compares against that field afterwards.
        const uint64_t* fixed = limits_.kx2 ? kFixedOscillatorKX2 : kFixedOscillatorOthers;
        for (std::size_t k = 0; k < demods_.size(); ++k) {
            demods_[k].oscselect = sweptOscillator_;
            // Demodulators beyond the table have no oscillator of their own to follow.
            demods_[k].active = k < 8 && sweptOscillator_ == fixed[k];
        }
    }
}

// Needs the oscillator selections from findActiveDemodulators. It can only raise anyLocked, so
// demodulators already found locked keep the fast mode even if the impedance nodes cannot be read.
void DAQSweeperImpl::findImpedanceChannels(bool& anyLocked) {
    // An index outside the records, such as a negative one, counts as not following and changes
    // nothing. On a match the demodulator becomes active even without a subscription of its own.
    const auto followsOscillator = [this](int64_t demod, int64_t oscillator, const char* side) {
        if (demod < 0 || static_cast<std::size_t>(demod) >= demods_.size()) {
            return false;
        }
        DemodSweepInfo& record = demods_[static_cast<std::size_t>(demod)];
        const bool ok = static_cast<int64_t>(record.oscselect) == oscillator;
        if (ok) {
            record.active = true;
            record.usedByImpedance = true;
        }
        QO_LOG(logging::status) << "Impedance " << side << " demodulator " << demod << " active: " << (ok ? 1 : 0);
        return ok;
    };
    try {
        for (std::size_t i = 0; i < imps_.size(); ++i) {
            if (!imps_[i].enabled) {
                continue;
            }
            const std::string base = "/" + settings_.device + "/imps/" + std::to_string(i);
            const int64_t oscillator = connection.getInt(base + "/demod/oscselect");
            const int64_t voltage = connection.getInt(base + "/voltage/demodselect");
            const int64_t current = connection.getInt(base + "/current/demodselect");
            const int64_t mode = connection.getInt(base + "/mode");
            modeOne_ = modeOne_ || mode == 1;
            bool voltageOk = false;
            // Only mode 0 depends on a voltage demodulator. In the other modes the channel is
            // active as soon as its current demodulator follows; in mode 0 both have to. A single
            // matching side is still enough to set anyLocked.
            if (mode == 0) {
                voltageOk = followsOscillator(voltage, oscillator, "voltage");
                anyLocked = anyLocked || voltageOk;
            }
            const bool currentOk = followsOscillator(current, oscillator, "current");
            anyLocked = anyLocked || currentOk;
            imps_[i].active = (voltageOk || mode != 0) && currentOk;
            imps_[i].rate = connection.getDouble(base + "/demod/rate");
            // The field is unsigned, so a negative selection is stored as 0 instead of wrapping to
            // a huge index.
            imps_[i].currentDemod = static_cast<uint64_t>(std::max<int64_t>(current, 0));
        }
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Cannot access impedance registers.";
    }
}

// Has three ways to settle bandwidth and filter. With control in fast mode only the order is
// written here; with control in slow mode order and time constant are written once for the sweep;
// without control the instrument's filters are read and the settings adapted to them. order_ and
// settlingFactor_ must be set before the call.
void DAQSweeperImpl::controlBandwidth() {
    const std::string root = "/" + settings_.device + "/demods/";
    const auto demodPath = [&root](std::size_t k, const char* leaf) { return root + std::to_string(k) + leaf; };
    // Reads the rate of every demodulator but takes the order from order_. readDemodulatorDetails
    // later replaces the order with the device's value for those that take part.
    const auto readRates = [&] {
        for (std::size_t k = 0; k < demods_.size(); ++k) {
            demods_[k].rate = connection.getDouble(demodPath(k, "/rate"));
            demods_[k].order = order_;
        }
    };
    if (settings_.bandwidthControl != 0 && fast_) {
        bool fastEnough = false;
        for (std::size_t k = 0; k < demods_.size(); ++k) {
            if (takesPart(demods_[k])) {
                connection.setInt(demodPath(k, "/order"), order_);
            }
        }
        // Read after the orders are written, so the check below works on the rates in force with
        // the new filter.
        readRates();
        for (const DemodSweepInfo& demod : demods_) {
            fastEnough = fastEnough || (takesPart(demod) && demod.rate > kMinDemodRate);
        }
        // One participating demodulator above the minimum is enough to leave all rates alone.
        // Otherwise every participating one is raised, and the record is updated with it because
        // the rates are not read again here.
        if (!fastEnough) {
            QO_LOG(logging::warning) << "All subscribed demodulator sampling rates are smaller than 10mHz. "
                                        "Will force higher value.";
            for (std::size_t k = 0; k < demods_.size(); ++k) {
                if (takesPart(demods_[k])) {
                    connection.setDouble(demodPath(k, "/rate"), kForcedDemodRate);
                    demods_[k].rate = kForcedDemodRate;
                }
            }
        }
    } else if (settings_.bandwidthControl != 0) {
        // Zero or less asks for an automatic bandwidth: a tenth of the lowest oscillator frequency
        // among the participating demodulators, capped at the default. An oscillator at 1000 Hz
        // gives min(2000, 100) = 100, one at 50 kHz stays at 2000.
        if (settings_.bandwidth <= 0.0) {
            settings_.bandwidth = kDefaultBandwidth;
            for (const DemodSweepInfo& demod : demods_) {
                if (takesPart(demod)) {
                    const double frequency =
                        connection.getDouble("/" + settings_.device + "/oscs/" + std::to_string(demod.oscselect) + "/freq");
                    settings_.bandwidth = std::min(settings_.bandwidth, 0.1 * frequency);
                }
            }
        }
        const double tc = DemodulatorFilter(order_).convertTcNEBW(settings_.bandwidth);
        for (std::size_t k = 0; k < demods_.size(); ++k) {
            if (takesPart(demods_[k])) {
                connection.setInt(demodPath(k, "/order"), order_);
                connection.setDouble(demodPath(k, "/timeconstant"), tc);
            }
        }
        readRates();
    } else {
        // Starting from the device minimum keeps a usable time constant when no demodulator takes
        // part.
        double maxTc = limits_.minTimeConstant;
        int64_t maxOrder = order_;
        double maxSettle = 0.0;
        for (std::size_t k = 0; k < demods_.size(); ++k) {
            if (!takesPart(demods_[k])) {
                continue;
            }
            const double tc = connection.getDouble(demodPath(k, "/timeconstant"));
            demods_[k].rate = connection.getDouble(demodPath(k, "/rate"));
            const int64_t order = connection.getInt(demodPath(k, "/order"));
            const double factor = DemodulatorFilter(order).settlingTimeInTc(settings_.settlingInaccuracy);
            // The settling factor comes from the demodulator with the longest settling time, not
            // the one with the largest factor. Factor 5 at 10 ms gives 50 ms and wins over factor
            // 10 at 2 ms, which gives 20 ms.
            if (factor * tc > maxSettle) {
                settlingFactor_ = factor;
                maxSettle = factor * tc;
            }
            // Tracked apart from the settling factor, since the two may come from different
            // demodulators: 10 ms with factor 5 has the larger time constant, yet 6 ms with factor
            // 10 settles later (60 ms against 50 ms).
            if (tc > maxTc) {
                maxTc = tc;
                maxOrder = order;
            }
            // Writes the factor back to the parameter, so that it shows the value the instrument's
            // filters lead to.
            if (settings_.settlingTc != settlingFactor_) {
                settings_.settlingTc = settlingFactor_;
                params_.settlingTc->set(settlingFactor_);
            }
        }
        if (maxTc == 0.0) {
            QO_LOG(logging::error) << "Timeconstant is zero. This condition is illegal and could only be triggered "
                                      "if no demodulator is subscribed.";
        }
        // The order has to be the one that belongs to maxTc, as the conversion depends on both.
        settings_.bandwidth = DemodulatorFilter(maxOrder).convertTcNEBW(maxTc);
    }
}

// Must follow controlBandwidth, so that the time constants and orders read here are those already
// written. Both arguments are updated in place: sincSeen is only ever raised and maxRate only
// grows.
void DAQSweeperImpl::readDemodulatorDetails(bool& sincSeen, double& maxRate) {
    const std::string root = "/" + settings_.device + "/demods/";
    for (std::size_t k = 0; k < demods_.size(); ++k) {
        DemodSweepInfo& demod = demods_[k];
        const std::string base = root + std::to_string(k);
        if (takesPart(demod)) {
            demod.timeconstant = connection.getDouble(base + "/timeconstant");
            demod.order = static_cast<int32_t>(connection.getInt(base + "/order"));
            demod.harmonic = connection.getInt(base + "/harmonic");
            const int64_t sinc = connection.getInt(base + "/sinc");
            // Keeps the state found on the instrument, taken before the filter may be switched off
            // below.
            demod.sinc = sinc == 1;
            demod.bandwidth = DemodulatorFilter(demod.order).convertTcNEBW(demod.timeconstant);
            // Under bandwidth control the sinc filter of an active demodulator is turned off for
            // now, so it does not count as seen. Only filters left as they were raise sincSeen.
            if (demod.active && settings_.bandwidthControl != 0) {
                connection.setInt(base + "/sinc", 0);
            } else {
                sincSeen = sincSeen || sinc != 0;
            }
            maxRate = std::max(maxRate, demod.rate);
        }
        QO_LOG(logging::debug) << "D" << k << ": subscribed=" << demod.subscribed << ", active=" << demod.active
                               << ", sinc=" << demod.sinc << ", harm=" << demod.harmonic << ", order=" << demod.order
                               << ", rate=" << demod.rate << ", tc=" << demod.timeconstant;
    }
}

// Each prefix must end with its separator, because the leaf names are appended directly.
void DAQSweeperImpl::readBoxcars(PointPlan& plan) {
    try {
        for (const std::string& prefix : boxcars_) {
            const int64_t periods = connection.getInt(prefix + "periods");
            const int64_t oscillator = connection.getInt(prefix + "oscselect");
            const double frequency =
                connection.getDouble("/" + settings_.device + "/oscs/" + std::to_string(oscillator) + "/freq");
            // A boxcar on the swept oscillator has no fixed duration, as its period changes with
            // each point, so the number of periods is passed on instead.
            if (fast_ && static_cast<uint64_t>(oscillator) == sweptOscillator_) {
                plan.boxcarTracks = true;
                plan.boxcarPeriods = static_cast<double>(periods);
            } else if (frequency > 0.0) {
                // For a fixed frequency the wait is two averaging lengths, and the longest boxcar
                // decides: 512 periods at 1000 Hz give 2 * 512 / 1000 = 1.024 s. A frequency of
                // zero is skipped to avoid the division.
                plan.boxcarTime = std::max(plan.boxcarTime, 2.0 * static_cast<double>(periods) / frequency);
            }
        }
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Cannot access boxcar registers.";
    }
}

// Collects the auto range state of the enabled impedance channels. The flags are cleared first, so
// nothing remains from an earlier sweep if the reads fail.
void DAQSweeperImpl::prepareImpedanceRanging(double maxMinSettle) {
    autoRangeOne_ = autoRangeAny_ = anyImpedance_ = false;
    try {
        for (std::size_t i = 0; i < imps_.size(); ++i) {
            if (!imps_[i].enabled) {
                continue;
            }
            const int64_t range =
                connection.getInt("/" + settings_.device + "/imps/" + std::to_string(i) + "/auto/inputrange");
            autoRangeOne_ = autoRangeOne_ || range == 1;
            autoRangeAny_ = autoRangeAny_ || range != 0;
            anyImpedance_ = true;
        }
        if (!limits_.kx2 && autoRangeOne_) {
            // Never below 0.08 s: a settling time of 0.01 s yields 0.08, one of 0.2 s yields 0.2.
            const double invalidation = std::max(maxMinSettle, 0.08);
            QO_LOG(logging::status) << "Found impedance in auto range mode. Will set invalidation time to "
                                    << invalidation << "s.";
            const std::string raw = "/" + settings_.device + "/raw/";
            for (const char* leaf : {"sigins/0/rangestep/invalidatetime", "currins/0/rangestep/invalidatetime",
                                     "sigins/0/rangestep/minacquisitiontime",
                                     "currins/0/rangestep/minacquisitiontime"}) {
                connection.setDouble(raw + leaf, invalidation);
            }
        }
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Cannot access impedance registers.";
    }
}

// Finds the smallest time constant by writing a value far too small and reading back what the
// device made of it. The setting is restored before returning.
double DAQSweeperImpl::probeMinTimeConstant(const std::string& path) {
    // Has to be determined before the first write, which overwrites the node. With an order set,
    // the value follows from the requested bandwidth; otherwise it is the one on the device.
    const double kept = settings_.order != 0 ? DemodulatorFilter(settings_.order).convertTcNEBW(settings_.bandwidth)
                                             : connection.getDouble(path);
    // The read that follows has to see the value just written, so both branches do more than a
    // plain set.
    const auto write = [this, &path](double value) {
        if (limits_.kx2) {
            connection.setDouble(path, value);
            connection.echoDevice(settings_.device);
        } else {
            connection.syncSetDouble(path, value);
        }
    };
    write(1e-12);
    const double taken = connection.getDouble(path);
    write(kept);
    return taken;
}

// Puts the per-point bookkeeping back to the start. points_ and visitOrder_ must already be final,
// since the tables take their size from one and the first point from the other.
void DAQSweeperImpl::resetLoop() {
    const std::size_t n = points_.size();
    setTimes_.assign(n, 0);
    settledTimes_.assign(n, 0);
    done_.assign(n, 0);
    loopCounter_ = 0;
    runState_ = 0;
    completedPoints_ = 0;
    timedPoints_ = 0;
    lastTriggerBits_ = 0;
    lastTriggerTime_ = 0;
    currentPoint_ = visitOrder_.empty() ? 0 : visitOrder_.front();
    // NaN compares unequal to every number, so no time constant can match it as the previous one.
    lastTimeconstant_ = std::numeric_limits<double>::quiet_NaN();
    sincOn_ = false;
    for (auto& [path, statistics] : statistics_) {
        statistics->nextPoint = 0;
        statistics->samplePosition = 0;
        statistics->reset();
    }
}

// Opens a new chunk in every history node and then trims, so the new entry counts towards the
// limit. On the first sweep the history is empty and there is nothing to extend.
void DAQSweeperImpl::startHistoryEntry() {
    if (!history_.empty()) {
        history_.addChunkToAll();
        trimHistory(historyEntriesAllowed());
    }
    statistics_.clear();
}

// Prepares a sweep from settings to first pass. The order matters: the fast mode decides how
// bandwidth is controlled, that fixes the filters and rates read next, and those feed the point
// tables, from which visit order and time estimate follow.
void DAQSweeperImpl::executeImpl() {
    QO_LOG(logging::debug) << "Sweep execute, averaging " << settings_.averagingSample << " samples or "
                           << settings_.averagingTc << " x tc, settling " << settings_.settlingTime << "s or "
                           << settings_.settlingTc << " x tc (" << settings_.settlingInaccuracy << ")";
    checkParameters();
    listDemodulators();
    static const boost::regex oscillatorNode("/dev[0-9]+/oscs/[0-9]/freq");
    // The whole path has to match, so only a frequency node with a one-digit oscillator index can
    // use the fast mode.
    fast_ = boost::regex_match(settings_.gridPath, oscillatorNode);
    modeOne_ = false;
    if (fast_) {
        std::vector<std::string> parts;
        boost::split(parts, settings_.gridPath, [](char c) { return c == '/'; });
        // The leading slash makes the first part empty: "/dev12/oscs/1/freq" splits into "",
        // "dev12", "oscs", "1", "freq", so the index is part 3.
        sweptOscillator_ = boost::lexical_cast<uint64_t>(parts[3]);
        QO_LOG(logging::debug) << "Oscillator index " << sweptOscillator_ << " for path " << settings_.gridPath;
        findActiveDemodulators();
        bool anyLocked = std::any_of(demods_.begin(), demods_.end(),
                                     [](const DemodSweepInfo& d) { return d.active && d.subscribed; });
        findImpedanceChannels(anyLocked);
        if (!anyLocked) {
            // Has to be decided before controlBandwidth and the point plan, which both depend on
            // the mode.
            fast_ = false;
            QO_LOG(logging::warning) << "Sweeper will run in slower synchronous set mode. "
                                        "Enable controlled demodulators to get fast mode.";
        }
    } else {
        QO_LOG(logging::status) << "Sweeper will run in slower synchronous set mode "
                                   "as sweep parameter is not a oscillator frequency.";
    }
    const auto reference = std::find_if(demods_.begin(), demods_.end(),
                                        [this](const DemodSweepInfo& d) { return takesPart(d); });
    const bool anyTakesPart = reference != demods_.end();
    // Falls back to demodulator 0 when none takes part, so an order can still be read below.
    const uint64_t referenceIndex = anyTakesPart ? static_cast<uint64_t>(reference - demods_.begin()) : 0;
    const std::string referenceBase = "/" + settings_.device + "/demods/" + std::to_string(referenceIndex);
    // The result stays in limits_, so a nonzero minimum is not probed again. Without bandwidth
    // control the probe is left out and the time constant node is not touched.
    if (limits_.minTimeConstant == 0.0 && anyTakesPart && settings_.bandwidthControl != 0) {
        limits_.minTimeConstant = probeMinTimeConstant(referenceBase + "/timeconstant");
    }
    // An order of 0 in the settings means to use the one of the reference demodulator.
    const int64_t order =
        settings_.order != 0 ? settings_.order : connection.getInt(referenceBase + "/order");
    if (order < 1) {
        BOOST_THROW_EXCEPTION(QOAPIException("Order must be larger than zero."));
    }
    order_ = static_cast<int32_t>(order);
    // A first value from the common order; without bandwidth control, controlBandwidth replaces it
    // by that of the slowest filter.
    settlingFactor_ = DemodulatorFilter(order_).settlingTimeInTc(settings_.settlingInaccuracy);
    controlBandwidth();
    QO_LOG(logging::debug) << "Sweep fast: " << (fast_ ? 1 : 0) << ", bandwidth control: "
                           << settings_.bandwidthControl << ", bw: " << settings_.bandwidth;

    PointPlan plan;
    double maxRate = kMinDemodRate;
    readDemodulatorDetails(plan.sincSeen, maxRate);
    for (int n = 1; n <= 8; ++n) {
        // The shortest time constant gives the widest bandwidth a filter of this order can reach.
        // The user's maximum narrows it only in control mode 2. Order n is stored at index n - 1.
        double limit = DemodulatorFilter(n).convertTcNEBW(limits_.minTimeConstant);
        if (settings_.bandwidthControl == 2) {
            limit = std::min(limit, settings_.maxBandwidth);
        }
        plan.bandwidthLimit[n - 1] = limit;
    }
    std::vector<double> grid = sweepGrid(settings_.start, settings_.stop, settings_.samplecount, settings_.logMapping);
    settings_.logAutoBandwidth = settings_.logMapping && settings_.bandwidthControl == 2;
    // Solves (1 + x^2)^order = 10^(suppression / 10) for x and inverts it. Suppression 40 with
    // order 4 gives 10^1 - 1 = 9, root 3, ratio 0.333. At zero or below the formula would divide
    // by zero or take the root of a negative number, hence the fixed large value.
    plan.omegaRatio = settings_.omegaSuppression > 0.0
                          ? 1.0 / std::sqrt(std::pow(10.0, settings_.omegaSuppression / (order_ * 10.0)) - 1.0)
                          : 1e9;
    readBoxcars(plan);
    plan.fast = fast_;
    plan.bandwidthControl = settings_.bandwidthControl;
    plan.order = order_;
    // Copied only now, because controlBandwidth may have changed both the bandwidth and the
    // settling factor.
    plan.bandwidth = settings_.bandwidth;
    plan.sincFilter = settings_.sincFilter;
    plan.bandwidthOverlap = settings_.bandwidthOverlap;
    plan.anyTakesPart = anyTakesPart;
    plan.settlingFactor = settlingFactor_;
    plan.settlingTime = settings_.settlingTime;
    plan.averagingTcFactor = settings_.averagingTc;
    // Estimated extra seconds per point, using the highest rate. In fast mode with 10 samples at
    // 1000 per second and control mode 2 this is 0.015 + 0.01 + 0.007 = 0.032.
    pointOverhead_ = (fast_ ? 0.015 : 0.1) +
                     (anyTakesPart ? static_cast<double>(settings_.averagingSample) / maxRate : 0.0) +
                     (settings_.bandwidthControl == 0 ? 0.005 : settings_.bandwidthControl == 1 ? 0.006 : 0.007);
    timeConstants_.emplace(static_cast<DeviceFamily_enum>(limits_.deviceFamily));
    PreparedPoints prepared = preparePoints(std::move(grid), plan, *timeConstants_);
    // Comes after the points are prepared, since the invalidation time depends on their settling
    // time.
    prepareImpedanceRanging(prepared.maxMinSettle);
    QO_LOG(logging::debug) << "Used settlingTimeFactor " << settlingFactor_;
    points_ = std::move(prepared.points);
    totalTime_ = prepared.totalTime;
    applyScanMode(points_, settings_.scan);
    if (settings_.scan == 2) {
        totalTime_ *= 2.0;
    }
    // Order and count use the size of points_ after applyScanMode has run on it.
    visitOrder_ = buildScanOrder(points_.size(), settings_.scan);
    pointCount_ = points_.size();
    slowestRate_ = 0.0;
    for (const DemodSweepInfo& demod : demods_) {
        if (takesPart(demod) && demod.rate > 0.0) {
            // Zero stands for no rate found yet: rates of 1000 and then 200 lead from 0 to 1000 to
            // 200. It stays 0 when no participating demodulator has a positive rate.
            slowestRate_ = slowestRate_ == 0.0 ? demod.rate : std::min(slowestRate_, demod.rate);
        }
    }

    resetLoop();
    if (fast_) {
        lastSetValue_ = connection.getDouble(settings_.gridPath);
        // If the oscillator already sits on the first point, setting that point would change
        // nothing. It is moved away by one percent first, for example from 100 kHz to 101 kHz.
        if (std::abs(lastSetValue_ - points_.grid[visitOrder_.front()]) < limits_.frequencyResolution) {
            connection.setDouble(settings_.gridPath, lastSetValue_ * 1.01);
        }
    }
    connection.echoDevice(settings_.device);
    startHistoryEntry();
    if (!fast_) {
        // Takes up to 50 events to set up statistics for the signals that arrive, stopping at the
        // first empty poll. This has to follow startHistoryEntry, which clears the statistics.
        for (int poll = 0; poll < 50; ++poll) {
            connection.pollEvent(event_.get(), 500);
            if (event_->valueType == QO_VALUE_TYPE_NONE || event_->count == 0) {
                break;
            }
            noteEventTime();
            statisticsFor(eventPath_);
        }
    }
    if (settings_.awgControl) {
        setupAwgSweep();
    }
    // Keeps the sum without overhead before the total is extended. With 100 points at 0.032 s and
    // a sum of 10 s, busyTotal_ is 10 and totalTime_ 13.2.
    busyTotal_ = totalTime_;
    totalTime_ = static_cast<double>(points_.size()) * pointOverhead_ + totalTime_;
    startPass();
    // Last on purpose: an exception in any step above leaves the finished state untouched by this
    // method.
    setFinished(false);
}

// Switches the AWG sweep off while its settings change and on again once they are complete. A
// failure is only logged, and the sweep itself goes on.
void DAQSweeperImpl::setupAwgSweep() {
    const std::string sweep = "/" + settings_.device + "/raw/awgs/0/sweeps/0/";
    try {
        connection.setInt(sweep + "enable", 0);
        connection.setDouble(sweep + "duration", 100.0);
        // With the trigger grid the AWG counts through all points of the sweep. Otherwise it gets
        // a count of one and the path of the swept node.
        connection.setInt(sweep + "mode", settings_.awgTriggerGrid ? 0 : 1);
        if (settings_.awgTriggerGrid) {
            connection.setInt(sweep + "count", static_cast<int64_t>(settings_.samplecount));
        } else {
            connection.setInt(sweep + "count", 1);
            // The path is sent as plain bytes without a terminating zero.
            connection.setByte(sweep + "node",
                               std::vector<unsigned char>(settings_.gridPath.begin(), settings_.gridPath.end()));
        }
        connection.setInt(sweep + "enable", 1);
    } catch (const QOException&) {
        QO_LOG(logging::warning) << "Could not restart AWG. Is the AWG available on the specified device?";
    }
}

}  // namespace kelvor::impl
