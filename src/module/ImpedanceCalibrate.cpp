// One calibration step of the impedance module: the instrument set-up per condition, the sweeps of the
// private sweep module and what they store.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "base/Exception.hpp"
#include "base/FormatDouble.hpp"
#include "base/Logging.hpp"
#include "control/QOInterruptException.hpp"
#include "impedance/ComplexQuotient.hpp"
#include "impedance/ConditionTables.hpp"
#include "module/ImpedanceModuleImpl.hpp"
#include "node/Data.hpp"
#include "node/SweeperWave.hpp"

namespace kelvor::impl {

namespace {

// Waited after each gain or offset change and again before each sweep, so that the measurement
// does not start on a transient.
constexpr auto kSettlePause = std::chrono::milliseconds(500);
// Also bounds how late waitForSweep notices a parameter change: about one pause.
constexpr auto kSweepPollPause = std::chrono::milliseconds(100);

// Switches the voltage input off for a two-terminal pass on RQ instruments; puts it back, never raising.
class VoltageInputOffGuard {
public:
    // The flag is set only after the write succeeded, and on other device types it stays false, so
    // the destructor then writes nothing. The connection is held by reference and must outlive the
    // guard.
    VoltageInputOffGuard(const std::string& deviceType, const std::string& device, DAQConnection& connection)
        : path_("/" + device + "/sigins/0/on"), connection_(connection) {
        if (startsWithIgnoringCase(deviceType, "RQ")) {
            connection_.setInt(path_, 0);
            switchedOff_ = true;
        }
    }
    VoltageInputOffGuard(const VoltageInputOffGuard&) = delete;
    VoltageInputOffGuard& operator=(const VoltageInputOffGuard&) = delete;
    ~VoltageInputOffGuard() {
        if (!switchedOff_) {
            return;
        }
        // The destructor also runs while an interrupt or a failed sweep unwinds the stack. An
        // exception leaving it would end the process, so the failure is only logged.
        try {
            connection_.setInt(path_, 1);
        } catch (...) {
            QO_LOG(logging::warning) << "Could not turn voltage on after 2T compensation.";
        }
    }

private:
    const std::string path_;
    DAQConnection& connection_;
    bool switchedOff_ = false;
};

// Two-terminal impedance mode for the length of a pass; four-terminal again after, never raising.
class TwoTerminalModeGuard {
public:
    // If this write raises, the object was never built and its destructor does not run; a
    // VoltageInputOffGuard made before it still does its own work.
    TwoTerminalModeGuard(const std::string& device, DAQConnection& connection)
        : path_("/" + device + "/imps/0/mode"), connection_(connection) {
        connection_.setInt(path_, 1);
    }
    TwoTerminalModeGuard(const TwoTerminalModeGuard&) = delete;
    TwoTerminalModeGuard& operator=(const TwoTerminalModeGuard&) = delete;
    ~TwoTerminalModeGuard() {
        try {
            connection_.setInt(path_, 0);
        } catch (...) {
            QO_LOG(logging::warning) << "Could not change impedance mode after compensation.";
        }
    }

private:
    const std::string path_;
    DAQConnection& connection_;
};

// Scales the value by the factor from getSIPrefix and prints it with the prefix letter. The format
// must hold one floating-point conversion followed by one %s, in that order. With factor 0.001 and
// prefix k, 1500 under "%0.2f %sHz" becomes "1.50 kHz". Text beyond 95 characters is cut.
std::string withPrefix(const char* format, double value, const std::string& unit) {
    const SIPrefix prefix = getSIPrefix(value, unit);
    char text[96];
    std::snprintf(text, sizeof text, format, value * prefix.factor, prefix.prefix.c_str());
    return text;
}

// Takes the last wave of the last chunk and ignores older ones. A missing path, a node of another
// data type, no chunks and an empty last chunk all raise the same exception. The returned
// reference points into the tree, so the tree must outlive its use.
const CoreSweeperWave& latestSweep(DAQNodeTree& results, const std::string& path) {
    const auto found = results.find(path);
    auto* data = found == results.end() ? nullptr : dynamic_cast<qoData<CoreSweeperWave>*>(found->second.get());
    if (data == nullptr || data->chunks.empty() || data->chunks.back()->data.empty()) {
        BOOST_THROW_EXCEPTION(QOException("The sweep brought no result for " + path + "."));
    }
    return data->chunks.back()->data.back();
}

// Returns the whole signal, which may be longer than the number of points asked for. Only the
// first points values are checked to be finite, so callers must not read past them.
const std::vector<double>& sweptSignal(const CoreSweeperWave& wave, const std::string& path, const std::string& name,
                                       std::size_t points) {
    const auto found = wave.doubleSignals.find(name);
    // Dereferences found, so it may run only once the name is known to exist and the signal to be
    // long enough. The condition below calls it last and relies on short-circuit evaluation for
    // that.
    const auto measured = [&] {
        return std::all_of(found->second.begin(), found->second.begin() + static_cast<std::ptrdiff_t>(points),
                           [](double value) { return std::isfinite(value); });
    };
    if (found == wave.doubleSignals.end() || found->second.size() < points || !measured()) {
        BOOST_THROW_EXCEPTION(
            QOException("The sweep of " + path + " brought no " + name + " for every calibration point."));
    }
    return found->second;
}

}  // namespace

// Records the nodes a calibration step may change, as full paths with their values, for
// restoreInstrumentSetup to write back. It has to run before prepareStep, which already overwrites
// several of them. Integer and floating-point nodes are kept apart because they are read and
// written by different calls.
ImpedanceModuleImpl::InstrumentSetup ImpedanceModuleImpl::readInstrumentSetup() {
    // The output and demodulator in use are read first, because the paths of the enable and
    // amplitude nodes are built from them. Output 0 with demodulator 1 gives /sigouts/0/enables/1
    // and /sigouts/0/amplitudes/1.
    const std::string output = "/sigouts/" + std::to_string(connection.getInt(devicePath("/imps/0/output/select"))) + "/";
    const std::string demod = std::to_string(connection.getInt(devicePath("/imps/0/output/demod")));
    std::vector<std::string> integers{"/imps/0/enable",    "/imps/0/mode",           "/imps/0/auto/inputrange",
                                      "/imps/0/auto/bw",   "/imps/0/calib/user/enable", "/imps/0/calib/internal/enable",
                                      output + "enables/" + demod};
    std::vector<std::string> numbers{output + "amplitudes/" + demod};
    // These are the nodes that setRanges writes on each family. A node newly written there or in
    // prepareStep must be added here too, or it keeps its calibration value after a restore.
    if (startsWithIgnoringCase(deviceType_, "KX2")) {
        integers.insert(integers.end(), {"/zctrls/0/tamp/0/currentgain", "/zctrls/0/tamp/0/voltagegain"});
        numbers.insert(numbers.end(), {"/zctrls/0/tamp/0/offset", "/sigins/0/range", "/sigins/1/range"});
    } else {
        integers.emplace_back("/sigins/0/on");
        numbers.insert(numbers.end(), {"/currins/0/range", "/sigins/0/range"});
    }
    InstrumentSetup setup;
    for (const std::string& path : integers) {
        setup.integers.emplace_back(devicePath(path), connection.getInt(devicePath(path)));
    }
    for (const std::string& path : numbers) {
        setup.numbers.emplace_back(devicePath(path), connection.getDouble(devicePath(path)));
    }
    return setup;
}

// Writes integers first, so modes, automatic ranging and gains are back before the ranges, offset
// and amplitude follow. A QOException ends the restoring at that node and is only logged, so the
// error that led here is not replaced by a second one.
void ImpedanceModuleImpl::restoreInstrumentSetup(const InstrumentSetup& setup) {
    try {
        for (const auto& [path, value] : setup.integers) {
            connection.setInt(path, value);
        }
        for (const auto& [path, value] : setup.numbers) {
            connection.setDouble(path, value);
        }
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Impedance module: could not restore the instrument after a failed step. "
                                 << error.getMessage();
    }
}

// Sets up the instrument for the step in settings_.step and, when no other step is done, starts a
// new set of traces. The status holds one bit per step, and the current step's bit is cleared
// because its result is about to be replaced.
void ImpedanceModuleImpl::prepareStep(bool internal) {
    settings_.status &= ~(uint64_t{1} << settings_.step);
    // Repeating step 1 with status binary 011 leaves 001, so the traces of step 0 are kept and the
    // new one joins them. With status 010 nothing is left, and the calibration starts anew.
    const bool fresh = settings_.status == 0;
    if (fresh) {
        // Read only at a fresh start, so that all steps collected in one set of traces use the
        // same demodulators, output, signs and frequency range.
        settings_.voltageDemod = static_cast<uint64_t>(connection.getInt(devicePath("/imps/0/voltage/demodselect")));
        settings_.currentDemod = static_cast<uint64_t>(connection.getInt(devicePath("/imps/0/current/demodselect")));
        settings_.outputDemod = static_cast<uint64_t>(connection.getInt(devicePath("/imps/0/output/demod")));
        settings_.outputSelect = static_cast<uint64_t>(connection.getInt(devicePath("/imps/0/output/select")));
        // Stays empty on KX2 instruments, where the delay nodes are not read.
        std::vector<double> compDelay;
        if (!startsWithIgnoringCase(deviceType_, "KX2")) {
            compDelay = {connection.getDouble(devicePath("/system/compdelay/delays/0")),
                         connection.getDouble(devicePath("/system/compdelay/delays/1"))};
        }
        connection.setInt(devicePath("/imps/0/enable"), 1);
        const double maxFrequency = connection.getDouble(devicePath("/system/properties/maxfreq"));
        // Limits the sweep to what the instrument reports. The start is kept at least 10 below the
        // maximum: with a maximum of 5000000, a start and stop of 6000000 become 4999990 and
        // 5000000.
        settings_.freqStop = std::min(maxFrequency, settings_.freqStop);
        settings_.freqStart = std::min(maxFrequency - 10.0, settings_.freqStart);
        settings_.voltageInvert = connection.getInt(devicePath("/imps/0/voltage/invert")) != 0;
        settings_.currentInvert = connection.getInt(devicePath("/imps/0/current/invert")) != 0;
        traces_ = CalibTraces();
        traces_.device = settings_.device;
        traces_.compDelay = compDelay;
        // An internal calibration sets the ranges of each condition itself in setRanges, so
        // automatic ranging has to be off or it would move them. The other modes leave ranging to
        // the instrument.
        if (internal) {
            connection.setInt(devicePath("/imps/0/mode"), 0);
            connection.setInt(devicePath("/imps/0/auto/inputrange"), 0);
            connection.setInt(devicePath("/imps/0/auto/bw"), 0);
            traces_.mode = IMPEDANCE_CALIB_INTERNAL;
        } else {
            connection.setInt(devicePath("/imps/0/auto/inputrange"), 1);
            connection.setInt(devicePath("/imps/0/auto/bw"), 0);
            traces_.mode = settings_.mode;
        }
        // A template copied for each condition. Its point count comes from the sample count here,
        // and storeSweep later demands that many values from each signal. The reference values are
        // filled in for all three standards, so steps not yet run also have one.
        CalibTraceEntry entry("", settings_.sampleCount);
        entry.shortRL = entry.short2TRL = loadValue(settings_, 0);
        entry.openRC = entry.open2TRC = loadValue(settings_, 1);
        entry.loadRC = entry.load2TRC = loadValue(settings_, 2);
        traces_.entries.assign(activeConditions().size(), entry);
    }
    connection.setInt(devicePath("/sigouts/" + std::to_string(settings_.outputSelect) + "/enables/" +
                                 std::to_string(settings_.outputDemod)),
                      1);
    // setRanges overwrites this amplitude during the sweeps, so a later step would read a
    // calibration drive instead of the value from before.
    if (fresh) {
        savedAmplitude_ = connection.getDouble(amplitudePath());
    }
    // User correction is off for every step, so an earlier calibration does not enter the new
    // traces. An internal calibration must also measure without the internal correction, because
    // that is what it is determining.
    connection.setInt(devicePath("/imps/0/calib/internal/enable"), internal ? 0 : 1);
    connection.setInt(devicePath("/imps/0/calib/user/enable"), 0);
}

// Runs the sweeps of one step and turns every outcome into a message and a return value; true
// means that all sweeps were stored. An exception part way leaves the traces stored up to then in
// traces_. Expects prepareStep to have run, since the sweeps use the demodulators and traces it
// sets.
bool ImpedanceModuleImpl::calibrate(uint64_t step) {
    try {
        {
            std::lock_guard lock(settingsMutex);
            params_.progress->setDouble(0.0);
        }
        progress_ = 0.0;
        const std::string started = "Started calibration step " + impedanceStep2String(settings_.mode, step) + ".";
        QO_LOG(logging::status) << started;
        {
            std::lock_guard lock(settingsMutex);
            messages_.add(0, started);
            messages_.setProgressFraction(params_.progress->getValue());
            updateMessage(true);
        }
        // Runs with settingsMutex released, because waitForSweep takes that mutex itself on each
        // poll.
        runStepSweeps(step);
        const std::string finishedText =
            "Calibration step " + impedanceStep2String(settings_.mode, step) + " successfully finished.";
        QO_LOG(logging::status) << finishedText;
        addMessage(0, finishedText);
        return true;
    } catch (const control::QOInterruptException&) {
        QO_LOG(logging::debug) << "Impedance module: Calibration interrupted.";
        addMessage(0, "Calibration interrupted.");
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Calibration failed. " << error.getMessage();
        addMessage(2, "Calibration failed. " + error.getMessage());
    } catch (...) {
        QO_LOG(logging::warning) << "Impedance module: Calibration failed.";
        addMessage(2, "Calibration failed.");
    }
    return false;
}

// Prepares the private sweep module for the coming step. It is started again if its thread has
// ended, before any parameter is set.
void ImpedanceModuleImpl::configureSweeper() {
    if (sweeper_.isFinished()) {
        sweeper_.start();
    }
    sweeper_.set("sweep/device", settings_.device);
    sweeper_.set("sweep/gridnode", std::string("oscs/0/freq"));
    sweeper_.set("sweep/start", settings_.freqStart);
    sweeper_.set("sweep/stop", settings_.freqStop);
    // Must agree with the point count of the trace entries: a sweep with fewer points makes
    // sweptSignal raise in storeSweep.
    sweeper_.set("sweep/samplecount", static_cast<int64_t>(settings_.sampleCount));
    sweeper_.set("sweep/loopcount", int64_t{1});
    sweeper_.set("sweep/xmapping", int64_t{1});
    sweeper_.set("sweep/scan", int64_t{0});
    sweeper_.set("sweep/bandwidth", 0.0);
    sweeper_.set("sweep/maxbandwidth", 10.0);
    sweeper_.set("sweep/omegasuppression", 100.0);
    sweeper_.set("sweep/settling/time", 0.001);
    sweeper_.set("sweep/settling/inaccuracy", 4.5e-5);
    sweeper_.set("sweep/averaging/tc", 20.0);
    sweeper_.set("sweep/averaging/sample", int64_t{2000});
    // storeSweep looks up exactly these three paths in the results, so the subscriptions and the
    // paths built there have to change together.
    sweeper_.subscribe(devicePath("/imps/0/sample"));
    sweeper_.subscribe(devicePath("/demods/" + std::to_string(settings_.voltageDemod) + "/sample"));
    sweeper_.subscribe(devicePath("/demods/" + std::to_string(settings_.currentDemod) + "/sample"));
}

// Measures one standard under every condition that needs it: first all four-terminal sweeps, then,
// for an internal calibration on RQ instruments, the two-terminal ones. The second pass comes last
// because its short and load sweeps replace the two-point traces that the first pass derived from
// drive and current.
void ImpedanceModuleImpl::runStepSweeps(uint64_t step) {
    configureSweeper();
    const std::vector<CalibCondition>& conditions = activeConditions();
    const bool internal = settings_.mode == IMPEDANCE_CALIB_INTERNAL;
    const bool twoTerminalPass = internal && startsWithIgnoringCase(deviceType_, "RQ");
    // Counted ahead with the same conditions as the loops below, so that progress reaches 1 with
    // the last sweep. Three four-terminal and two two-terminal sweeps give 5, each worth 0.2.
    double sweeps = 0.0;
    for (const CalibCondition& condition : conditions) {
        sweeps += condition.needsFourTerminal(step) ? 1.0 : 0.0;
        sweeps += twoTerminalPass && condition.needsTwoTerminal(step) ? 1.0 : 0.0;
    }
    // The condition index also selects the trace entry in storeSweep, so each condition needs an
    // entry before the first sweep starts.
    if (conditions.size() > traces_.entries.size()) {
        BOOST_THROW_EXCEPTION(QOException("The calibration holds fewer entries than the mode has conditions."));
    }
    // prepareStep writes the mode only at a fresh start, so a later step has to make sure of
    // four-terminal mode here.
    if (internal) {
        connection.setInt(devicePath("/imps/0/mode"), 0);
    }
    double done = 0.0;
    const StandardPair reference = loadValue(settings_, step);
    const auto sweepCondition = [&](std::size_t i, bool twoTerminal) {
        const CalibCondition& condition = conditions[i];
        // setRanges returns a peak amplitude, and dividing by the square root of 2 gives the RMS
        // value of the sine: 0.5 becomes about 0.354. The ranges must be set before the pause,
        // which lets them settle before the sweep starts.
        const double drive = setRanges(condition, reference.first) / std::numbers::sqrt2;
        const auto gain = static_cast<double>(condition.currentGain * condition.voltageGain);
        std::this_thread::sleep_for(kSettlePause);
        sweeper_.execute();
        waitForSweep(done / sweeps, sweeps);
        done += 1.0;
        // The drive is scaled by the amplifier gains and carries the sign of the current input, so
        // that dividing it by the measured current gives an impedance of the right size and sign.
        // An RMS drive of 0.354 with gains 10 and 1 is passed as 3.54, or as -3.54 when the
        // current is inverted.
        storeSweep(step, i, twoTerminal, drive * (settings_.currentInvert ? -gain : gain));
    };
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (conditions[i].needsFourTerminal(step)) {
            sweepCondition(i, false);
        }
    }
    if (twoTerminalPass) {
        // Both guards act until the end of this block, also when a sweep raises. They are undone
        // in reverse order: four-terminal mode returns first, then the voltage input is switched
        // on.
        const VoltageInputOffGuard voltageOff(deviceType_, settings_.device, connection);
        const TwoTerminalModeGuard twoTerminalMode(settings_.device, connection);
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (conditions[i].needsTwoTerminal(step)) {
                sweepCondition(i, true);
            }
        }
    }
}

// Polls until the sweep ends and maps its own progress onto the whole step. In the second of 4
// sweeps base is 0.25, so a sweep that is half done reports 0.5 / 4 + 0.25 = 0.375.
void ImpedanceModuleImpl::waitForSweep(double base, double sweeps) {
    double last = 0.0;
    for (uint64_t poll = 0; !sweeper_.finished(); ++poll) {
        // A parameter set during the sweep abandons the step by exception, which also unwinds the
        // guards of a two-terminal pass.
        if (parametersSetSinceAcknowledged()) {
            BOOST_THROW_EXCEPTION(control::QOInterruptException());
        }
        std::this_thread::sleep_for(kSweepPollPause);
        const double swept = sweeper_.progress();
        const double fraction = swept / sweeps + base;
        progress_ = fraction;
        // At one poll per 100 ms this logs about every 13 seconds, starting with the first poll.
        if (poll % 128 == 0) {
            char line[96];
            std::snprintf(line, sizeof line, "Calibration progress %0.0f%% (%0.0f%%)", fraction * 100.0, swept * 100.0);
            QO_LOG(logging::debug) << line;
        }
        std::lock_guard lock(settingsMutex);
        // Publishes only advances of more than one percent, to keep messages few. Since last
        // starts at 0 in each call, a sweep with a base above 0.01 publishes on its first poll.
        if (fraction - last > 0.01) {
            params_.progress->setDouble(fraction);
            last = fraction;
            messages_.setProgressFraction(fraction);
            updateMessage(true);
        }
    }
}

// Copies the finished sweep into the trace entry of its condition. Which traces are filled depends
// on the step: 0 is the short, 1 the open, 2 and 3 the load. The drive is the signed, gain-scaled
// RMS value from runStepSweeps and serves only the two-point traces.
void ImpedanceModuleImpl::storeSweep(uint64_t step, std::size_t index, bool twoTerminal, double drive) {
    DAQNodeTree results;
    sweeper_.read(results, false);
    const std::string impedancePath = devicePath("/imps/0/sample");
    const std::string voltagePath = devicePath("/demods/" + std::to_string(settings_.voltageDemod) + "/sample");
    const std::string currentPath = devicePath("/demods/" + std::to_string(settings_.currentDemod) + "/sample");
    // A sweep without one of its signals would store substitutes as if measured: the step fails instead.
    const CoreSweeperWave& impedance = latestSweep(results, impedancePath);
    const CoreSweeperWave& voltage = latestSweep(results, voltagePath);
    const CoreSweeperWave& current = latestSweep(results, currentPath);
    CalibTraceEntry& entry = traces_.entries[index];
    const std::size_t points = entry.frequency.size();
    // All signals are checked before the entry is first written, so a sweep with a missing or
    // non-finite signal leaves the earlier traces of this entry intact.
    const auto& grid = sweptSignal(impedance, impedancePath, "grid", points);
    const auto& realz = sweptSignal(impedance, impedancePath, "realz", points);
    const auto& imagz = sweptSignal(impedance, impedancePath, "imagz", points);
    const auto& vx = sweptSignal(voltage, voltagePath, "x", points);
    const auto& vy = sweptSignal(voltage, voltagePath, "y", points);
    const auto& cx = sweptSignal(current, currentPath, "x", points);
    const auto& cy = sweptSignal(current, currentPath, "y", points);
    const auto flagsFound = impedance.uintSignals.find("flags");
    // Flags are optional: without them each point counts as unflagged, with 0.
    const std::vector<uint64_t> flags =
        flagsFound == impedance.uintSignals.end() ? std::vector<uint64_t>(grid.size(), 0) : flagsFound->second;
    entry.frequency.assign(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(points));
    const StandardPair reference = loadValue(settings_, step);
    const bool internal = settings_.mode == IMPEDANCE_CALIB_INTERNAL;
    const auto z = [&](std::size_t i) { return std::complex<double>(realz[i], imagz[i]); };
    // Two-point impedance, the known drive over the measured complex current: a drive of 0.5 with
    // a current of 0.005 + 0i gives 100 ohms. It needs no voltage measurement.
    const auto twoPoint = [&](std::size_t i) { return complexQuotient({drive, 0.0}, {cx[i], cy[i]}); };
    if (step > 3) {
        QO_LOG(logging::error) << "Illegal impedance calibration step.";
        addMessage(2, "Illegal impedance calibration step.");
    } else if (twoTerminal) {
        for (std::size_t i = 0; i < points; ++i) {
            if (step == 0) {
                // In two-terminal mode the measured impedance itself is the two-point trace, and
                // it overwrites the value calculated from the drive in the four-terminal pass.
                entry.short2PtTrace[i] = z(i) - settings_.shortOffset;
            } else if (step >= 2) {
                entry.load2PtTrace[i] = z(i);
            }
        }
        if (step == 0) {
            entry.short2TRL = reference;
        } else if (step >= 2) {
            entry.load2TRC = reference;
        }
    } else {
        for (std::size_t i = 0; i < points; ++i) {
            if (step == 0) {
                // Only an internal calibration subtracts the known offset of the short; the other
                // modes keep the impedance as measured.
                entry.shortTrace[i] = internal ? z(i) - settings_.shortOffset : z(i);
                // The voltage left across the short is kept as the common-mode trace, with the
                // sign of an inverted voltage input undone.
                const std::complex<double> v(vx[i], vy[i]);
                entry.commonModeTrace[i] = settings_.voltageInvert ? -v : v;
                entry.short2PtTrace[i] = twoPoint(i);
            } else if (step == 1) {
                entry.openTrace[i] = z(i);
            } else {
                entry.loadTrace[i] = z(i);
                entry.load2PtTrace[i] = twoPoint(i);
            }
        }
        if (step == 0) {
            entry.shortRL = entry.short2TRL = reference;
        } else if (step == 1) {
            entry.openRC = reference;
        } else {
            entry.loadRC = entry.load2TRC = reference;
        }
    }
    // Comes after the traces are stored: the estimate reports on them and does not change them.
    validateTrace(grid, realz, imagz, reference, flags, twoTerminal);
}

// Estimates resistance and the reactive part from the sweep and reports both next to the target.
// With validation on, the estimate is also handed to checkTraceEstimate.
void ImpedanceModuleImpl::validateTrace(const std::vector<double>& grid, const std::vector<double>& realz,
                                        const std::vector<double>& imagz, const StandardPair& reference,
                                        const std::vector<uint64_t>& flags, bool twoTerminal) {
    // Written as a negated comparison so that NaN returns here as well. A second reference value
    // of 1e-12 is estimated, while 1e-10 is passed over without a message.
    if (!(reference.second < 1e-11)) {
        return;
    }
    const TraceEstimate estimate = estimateTrace(grid, realz, imagz, reference, flags);
    const bool internal = settings_.mode == IMPEDANCE_CALIB_INTERNAL;
    std::string text = internal ? std::string(twoTerminal ? "2T" : "4T") + " measurement " : "Measurement ";
    const std::string resistanceName = estimate.parallel ? "Rp" : "Rs";
    // A value that no point gave says which points it needed.
    text += std::isnan(estimate.resistance)
                ? resistanceName + " not estimated (no resistive point below " +
                      withPrefix("%0.2f %sHz", estimate.resistanceBelow, "Hz") + "), "
                : withPrefix((resistanceName + " = %0.2f %s&#8486;, ").c_str(), estimate.resistance, "&#8486;");
    text += withPrefix("(target %0.0f %s&#8486;), ", reference.first, "&#8486;");
    const std::string reactiveName = estimate.parallel ? "Cp" : "Ls";
    if (std::isnan(estimate.reactive)) {
        text += reactiveName + " not estimated (no " + (estimate.parallel ? "capacitive" : "inductive") +
                " point from " + withPrefix("%0.2f %sHz", estimate.reactiveFrom, "Hz") + " to " +
                withPrefix("%0.2f %sHz", estimate.reactiveBelow, "Hz") + ")";
    } else if (estimate.parallel) {
        text += withPrefix("Cp = %0.3f %sF", estimate.reactive, "F");
    } else {
        text += withPrefix("Ls = %0.3f %sH", estimate.reactive, "H");
    }
    if (internal) {
        text += withPrefix(", (%0.2f%sA", currentInputRange_, "A") + withPrefix(" / %0.2f%sV).", voltageInputRange_, "V");
    }
    addMessage(0, text);
    // The message keeps the HTML entity for the ohm sign, while the log gets the text passed
    // through plainText.
    QO_LOG(logging::status) << plainText(text);
    if (settings_.validation) {
        checkTraceEstimate(estimate, reference, internal && twoTerminal);
    }
}

// Sets gains and input ranges for the condition, then writes the drive amplitude that
// driveAmplitude finds for the resistance and those ranges. Returns the amplitude in volts, from
// which runStepSweeps calculates the current-based impedance.
double ImpedanceModuleImpl::setRanges(const CalibCondition& condition, double resistance) {
    const bool internal = settings_.mode == IMPEDANCE_CALIB_INTERNAL;
    double k = 0.0;
    const bool kx2 = startsWithIgnoringCase(deviceType_, "KX2");
    if (kx2) {
        const std::string amplifier = devicePath("/zctrls/0/tamp/0/");
        // Gains are written only when they differ, which spares the settling pause if neighbouring
        // conditions share them.
        if (connection.getInt(amplifier + "currentgain") != condition.currentGain) {
            connection.setInt(amplifier + "currentgain", condition.currentGain);
            std::this_thread::sleep_for(kSettlePause);
        }
        if (connection.getInt(amplifier + "voltagegain") != condition.voltageGain) {
            connection.setInt(amplifier + "voltagegain", condition.voltageGain);
            std::this_thread::sleep_for(kSettlePause);
        }
        const double offset = connection.getDouble(amplifier + "offset");
        // The offset is a floating-point value read back from the instrument, so it is compared
        // with a tolerance: a difference of 5e-8 counts as equal and causes neither a write nor a
        // pause.
        if (std::abs(offset - condition.amplifierOffset) > 1e-7) {
            connection.setDouble(amplifier + "offset", condition.amplifierOffset);
            QO_LOG(logging::status) << "Changed TA offset from " << offset << " to " << condition.amplifierOffset;
            std::this_thread::sleep_for(kSettlePause);
        }
        connection.setDouble(devicePath("/sigins/0/range"), condition.currentSignalRange);
        connection.setDouble(devicePath("/sigins/1/range"), condition.voltageRange);
        k = 0.5;
    } else if (startsWithIgnoringCase(deviceType_, "RQ")) {
        connection.setDouble(devicePath("/currins/0/range"), condition.currentRange);
        connection.setDouble(devicePath("/sigins/0/range"), condition.voltageRange);
        k = 0.9;
    } else {
        if (startsWithIgnoringCase(deviceType_, "JXR")) {
            QO_LOG(logging::warning) << "Impedance Analyzer not implemented for JXR device family.";
        } else {
            QO_LOG(logging::error) << "Illegal device type.";
        }
        // Leaves before any range or amplitude is written, so the instrument and the remembered
        // input ranges stay as they were.
        return 0.3;
    }
    // Remembered for the message of validateTrace, which runs after the sweep that uses these
    // ranges.
    currentInputRange_ = condition.currentSignalRange;
    voltageInputRange_ = condition.voltageRange;
    if (internal) {
        const float shownCurrent = kx2 ? condition.currentSignalRange : condition.currentRange;
        QO_LOG(logging::status) << "Current input range set to " << shownCurrent << ", voltage input range set to "
                                << condition.voltageRange << ".";
    }
    const double amplitude = driveAmplitude(k, resistance, condition.currentRange, condition.voltageRange);
    double held = amplitude;
    if (kx2) {
        // A KX2 holds its amplitudes as fractions of the output's range: the volts are written as such.
        const double range =
            connection.getDouble(devicePath("/sigouts/" + std::to_string(settings_.outputSelect) + "/range"));
        // An amplitude of 0.5 V on a 1.5 V range is written as 0.333. A range of zero or below
        // cannot be divided by, and the volts are then written unchanged.
        held = range > 0.0 ? amplitude / range : amplitude;
    }
    connection.setDouble(amplitudePath(), held);
    // Returns the volts and not the fraction written to a KX2, because the caller's impedance
    // calculation needs the real drive.
    return amplitude;
}

}  // namespace kelvor::impl
