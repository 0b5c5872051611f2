// The impedance module's parameters, their transfer into the settings and the module thread's states.
#include "module/ImpedanceModuleImpl.hpp"

#include <chrono>
#include <thread>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "impedance/ConditionTables.hpp"
#include "module/SettingCopy.hpp"

namespace kelvor::impl {

namespace {

// Bounds how late an idle or finished module thread notices a new request: about 100 ms, in return
// for not spinning.
constexpr auto kIdlePause = std::chrono::milliseconds(100);
// Matches the defaults of loads 1 to 3 in ImpedanceParameters, so entering the internal mode
// brings those defaults back.
constexpr double kStrayCapacitance = 6.57e-15;

// Strips zero bytes from the end only, so 'K', 'X', '2', 0, 0 becomes "KX2"; a zero byte in the
// middle stays. An empty or all-zero vector gives an empty text.
std::string bytesToText(const std::vector<unsigned char>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

}  // namespace

ImpedanceModuleImpl::ImpedanceModuleImpl(ExceptionSink* sink, const ModuleServer& server,
                                         const ModuleFolders& folders)
    : DAQBaseImpl("impedanceModule", sink, server, folders, NORMAL), sweeper_(sink, server, folders) {
    // Created here and not in ImpedanceParameters because its start value comes from the base,
    // which has to be constructed first. It must exist before the loop below registers it.
    params_.directory = std::make_shared<ModuleParamString>("directory", directory());
    for (const ModuleParamPtr& parameter : std::initializer_list<ModuleParamPtr>{
             params_.directory, params_.calibrate, params_.device, params_.step, params_.mode, params_.status,
             params_.shortOffset, params_.loadR[0], params_.loadR[1], params_.loadR[2], params_.loadR[3],
             params_.loadC[0], params_.loadC[1], params_.loadC[2], params_.loadC[3], params_.freqStart,
             params_.freqStop, params_.sampleCount, params_.expectedStatus, params_.message, params_.comment,
             params_.validation, params_.toDevice, params_.progress}) {
        addParam(parameter);
    }
}

ImpedanceModuleImpl::~ImpedanceModuleImpl() {
    // The module thread works on the members below: it ends before they go.
    try {
        // The module thread drives the sweeper, so it is stopped first; the other way round it
        // could still use a sweeper that has already been stopped.
        QOBaseImpl::stop();
        sweeper_.stop();
    } catch (...) {
        // An exception leaving a destructor would terminate the program, so a failed stop is only
        // logged.
        QO_LOG(logging::error) << name << ": could not stop the impedance module thread.";
    }
}

// The first call copies the parameters at once, so the settings are filled before the module
// thread's first idle pass. Later calls only clear the finished flag, which lets runOnce work
// again; changed parameters are then picked up by actOnState while idle.
void ImpedanceModuleImpl::execute() {
    std::lock_guard lock(settingsMutex);
    if (!paramsTransferredOnce_) {
        transferModuleParams();
        paramsTransferredOnce_ = true;
    }
    setFinished(false);
}

void ImpedanceModuleImpl::onThreadStart() {
    setThreadPriority(NORMAL);
}

// Copies the parameters into settings_ and returns whether anything changed. The order matters: a
// new device rewrites the frequency parameters, so it is handled before they are copied, and a new
// mode rewrites the load capacitances, so it is handled before the loads.
bool ImpedanceModuleImpl::transferModuleParams() {
    bool changed = false;
    const std::string folder = params_.directory->getValue();
    if (folder != directory()) {
        setDirectory(folder);
        changed = true;
    }
    // The |= evaluates its right side even when `changed` is already true; a short-circuiting ||
    // would skip the remaining copies after the first change.
    changed |= copyValue(settings_.calibrate, params_.calibrate->getValue() != 0);
    if (copyValue(settings_.device, params_.device->getValue())) {
        changed = true;
        // The finished steps were measured on the previous device, so none of them counts for the
        // new one.
        settings_.status = 0;
        if (!settings_.device.empty()) {
            std::vector<unsigned char> bytes;
            connection.getByte(devicePath("/features/devtype"), bytes);
            deviceType_ = bytesToText(bytes);
            // Only RQ types are asked for a board revision, which familyCalibration takes together
            // with the device type; it must therefore be read before the tables are built.
            if (startsWithIgnoringCase(deviceType_, "RQ")) {
                connection.getByte(devicePath("/system/boardrevisions/0"), bytes);
                boardRevision_ = bytesToText(bytes);
            }
            buildConditionTables();
            setFamilyFrequencyRange();
        }
    }
    // These copies follow the device block on purpose: they pick up the range that
    // setFamilyFrequencyRange has just written, and they replace the frequencies, sample count and
    // short offset that buildConditionTables put into settings_.
    changed |= copyValue(settings_.freqStart, params_.freqStart->getValue());
    changed |= copyValue(settings_.freqStop, params_.freqStop->getValue());
    changed |= copyValue(settings_.sampleCount, params_.sampleCount->getValue());
    changed |= copyValue(settings_.step, params_.step->getValue());
    changed |= copyValue(settings_.shortOffset, params_.shortOffset->getValue());
    changed |= copyValue(settings_.validation, params_.validation->getValue() != 0);
    const auto mode = static_cast<uint32_t>(params_.mode->getValue());
    if (mode != settings_.mode) {
        changed = true;
        const uint32_t previous = settings_.mode;
        settings_.mode = mode;
        messages_.clear();
        settings_.status = 0;
        // nextStep reads the expected status, so that is renewed first. The new step reaches
        // settings_.step when a later pass copies the parameter, since the step was already copied
        // above.
        params_.expectedStatus->setInt(expectedStatus(mode, deviceType_));
        params_.step->setInt(static_cast<int64_t>(
            nextStep(settings_.status, params_.expectedStatus->getValue(), settings_.step)));
        // Leaving the internal mode zeroes all four capacitances; entering it zeroes load 0 and
        // gives loads 1 to 3 the stray value. A change between two other modes keeps what the user
        // set.
        if (previous == IMPEDANCE_CALIB_INTERNAL) {
            for (const auto& capacitance : params_.loadC) {
                capacitance->setDouble(0.0);
            }
        } else if (mode == IMPEDANCE_CALIB_INTERNAL) {
            params_.loadC[0]->setDouble(0.0);
            for (std::size_t i = 1; i < params_.loadC.size(); ++i) {
                params_.loadC[i]->setDouble(kStrayCapacitance);
            }
        }
    }
    for (std::size_t i = 0; i < settings_.loads.size(); ++i) {
        // A load whose resistance changed takes its capacitance in a later pass.
        const uint64_t bit = uint64_t{1} << i;
        if (copyValue(settings_.loads[i].first, params_.loadR[i]->getValue()) ||
            copyValue(settings_.loads[i].second, params_.loadC[i]->getValue())) {
            // A changed load invalidates the step of the same index: with status 7, a new value
            // for load 2 clears bit 4 and leaves 3, so that step has to be measured again before a
            // transfer.
            settings_.status &= ~bit;
            changed = true;
        }
    }
    changed |= copyValue(settings_.toDevice, params_.toDevice->getValue() != 0);
    return changed;
}

// Looks up the family by device type and board revision and spreads its values over the condition
// lists and settings_. An unsupported type is logged and writes nothing here.
void ImpedanceModuleImpl::buildConditionTables() {
    std::optional<FamilyCalibration> family = familyCalibration(deviceType_, boardRevision_);
    if (!family) {
        if (startsWithIgnoringCase(deviceType_, "JXR")) {
            QO_LOG(logging::warning) << "Impedance Analyzer not implemented for JXR device family";
        } else {
            QO_LOG(logging::error) << "Illegal device type";
        }
        return;
    }
    // The lists are moved out of the local result, which is discarded at the end, so no table is
    // copied.
    internalConditions_ = std::move(family->internalConditions);
    userConditions_ = std::move(family->userConditions);
    settings_.freqStart = family->freqStart;
    settings_.freqStop = family->freqStop;
    settings_.sampleCount = family->sampleCount;
    settings_.openCapacitance = family->openCapacitance;
    settings_.strayCapacitance = family->strayCapacitance;
    settings_.shortOffset = family->shortOffset;
    settings_.openResistance = family->openResistance;
    settings_.voltageChannel = family->voltageChannel;
    settings_.currentChannel = family->currentChannel;
    settings_.outputChannel = family->outputChannel;
    settings_.internalCorrection = std::move(family->internalCorrection);
}

// Writes the range to the parameters, not to settings_, so that clients see it;
// transferModuleParams copies it right afterwards. A range set together with a new device name is
// therefore replaced, and a client wanting its own range sets it after the device was taken over.
void ImpedanceModuleImpl::setFamilyFrequencyRange() {
    double start = 1000.0;
    double stop = 100000000.0;
    if (startsWithIgnoringCase(deviceType_, "RQ")) {
        start = 80.0;
        stop = 10000000.0;
    } else if (startsWithIgnoringCase(deviceType_, "JXR")) {
        QO_LOG(logging::warning) << "Impedance Analyzer not implemented for JXR device family";
    } else if (!startsWithIgnoringCase(deviceType_, "KX2")) {
        QO_LOG(logging::error) << "Illegal device type";
    }
    params_.freqStart->setDouble(start);
    params_.freqStop->setDouble(stop);
    // The expected status depends on the device type as well as the mode, so a new device renews
    // it even when the mode stays.
    params_.expectedStatus->setInt(expectedStatus(settings_.mode, deviceType_));
}

// Takes the lock itself, for callers working outside it such as transferToDevice and the error
// path in runOnce. actOnState already runs under the lock and adds to messages_ directly.
void ImpedanceModuleImpl::addMessage(int32_t level, const std::string& text) {
    std::lock_guard lock(settingsMutex);
    messages_.add(level, text);
}

void ImpedanceModuleImpl::updateMessage(bool withProgress) {
    const std::string text = messages_.text(withProgress);
    // This runs in each unfinished pass, so the parameter is written only when the text differs.
    if (text != params_.message->getValue()) {
        params_.message->setString(text);
    }
}

// Every mode except the internal one uses the user conditions. The reference points at a member
// that buildConditionTables replaces when the device changes, so it must not be kept across
// passes.
const std::vector<CalibCondition>& ImpedanceModuleImpl::activeConditions() const {
    return settings_.mode == IMPEDANCE_CALIB_INTERNAL ? internalConditions_ : userConditions_;
}

// For device "dev1", output 0 and demodulator 1 this gives "/dev1/sigouts/0/amplitudes/1".
std::string ImpedanceModuleImpl::amplitudePath() const {
    return devicePath("/sigouts/" + std::to_string(settings_.outputSelect) + "/amplitudes/" +
                      std::to_string(settings_.outputDemod));
}

// One pass of the module thread. The slow work for a due state runs first without the settings
// lock, then actOnState handles the result under it. A calibrate request thus takes two passes:
// the first goes from idle to internalStepDue, the second runs the step, reaches internalStepDone
// and returns to idle.
void ImpedanceModuleImpl::runOnce() {
    serveFinishRequest();
    if (finished()) {
        std::this_thread::sleep_for(kIdlePause);
    } else {
        switch (calibrationState_) {
            case transferDue: calibrationState_ = transferToDevice() ? transferDone : failed; break;
            case idle: std::this_thread::sleep_for(kIdlePause); break;
            case internalStepDue:
            case userStepDue: {
                const bool internal = calibrationState_ == internalStepDue;
                bool done = false;
                // Declared outside the try so the failure path can reach it. If reading the setup
                // itself raises, it stays empty and lists nothing to put back.
                InstrumentSetup before;
                try {
                    before = readInstrumentSetup();
                    prepareStep(internal);
                    done = calibrate(settings_.step);
                } catch (const QOException& error) {
                    // A data server that failed while the step was prepared fails the step, not the thread.
                    QO_LOG(logging::error) << "Calibration failed. " << error.getMessage();
                    addMessage(2, "Calibration failed. " + error.getMessage());
                }
                // Only a failed step puts the old setup back. After a successful one the
                // instrument keeps the step's settings, and actOnState restores the output
                // amplitude once the whole calibration is complete.
                if (!done) {
                    restoreInstrumentSetup(before);
                }
                calibrationState_ = done ? (internal ? internalStepDone : userStepDone) : failed;
                break;
            }
            default: break;
        }
        // Held to the end of this block, so sessions see state, message and status change
        // together. The status is published last to include a bit that actOnState has just set.
        std::lock_guard lock(settingsMutex);
        actOnState();
        updateMessage(false);
        params_.status->setInt(static_cast<int64_t>(settings_.status));
    }
    serveSaveRequest(DAQNodeTree());
}

void ImpedanceModuleImpl::actOnState() {
    switch (calibrationState_) {
        case idle:
            try {
                transferModuleParams();
            } catch (const QOException& error) {
                // The instrument is asked again in the next pass; the thread goes on.
                QO_LOG(logging::error) << "Calibration failed. " << error.getMessage();
                messages_.add(2, "Calibration failed. " + error.getMessage());
                // The emptied name differs from the device parameter, so copyValue reports a
                // change in the next idle pass and the device type is read again.
                settings_.device.clear();
                calibrationState_ = failed;
                break;
            }
            // Sets up to here are now in settings_. Without this, the set of "todevice" itself
            // would still count as new and interrupt the transfer it asked for.
            acknowledgeParameterSets();
            if (params_.calibrate->getValue() == 1) {
                messages_.clear();
                if (validateLoads(settings_, messages_)) {
                    params_.progress->setDouble(progress_);
                    calibrationState_ = settings_.mode == IMPEDANCE_CALIB_INTERNAL ? internalStepDue : userStepDue;
                } else {
                    for (const MessageList::Entry& entry : messages_.entries()) {
                        QO_LOG(logging::status) << plainText(entry.text);
                    }
                    calibrationState_ = failed;
                }
            } else if (params_.toDevice->getValue() == 1) {
                QO_LOG(logging::status) << "Status " << settings_.status << ", expected "
                                        << params_.expectedStatus->getValue();
                // Demands equality, not just some finished steps: with 7 expected, a status of 3
                // ends in `failed`, which withdraws the request.
                calibrationState_ = static_cast<int64_t>(settings_.status) == params_.expectedStatus->getValue()
                                        ? transferDue
                                        : failed;
            }
            break;
        case internalStepDone:
        case userStepDone:
            params_.progress->setDouble(progress_);
            messages_.setProgressFraction(progress_);
            params_.calibrate->setInt(0);
            calibrationState_ = idle;
            // Step 2 turns status 3 into 3 | 4 = 7. The bit must be set before nextStep and the
            // comparison below, which both read the status.
            settings_.status |= uint64_t{1} << settings_.step;
            params_.step->setInt(static_cast<int64_t>(
                nextStep(settings_.status, params_.expectedStatus->getValue(), settings_.step)));
            if (static_cast<int64_t>(settings_.status) == params_.expectedStatus->getValue()) {
                try {
                    connection.setDouble(amplitudePath(), savedAmplitude_);
                } catch (const QOException& error) {
                    QO_LOG(logging::error) << "Calibration failed. " << error.getMessage();
                    messages_.add(2, "Calibration failed. " + error.getMessage());
                }
            }
            break;
        case transferDone:
            params_.toDevice->setInt(0);
            calibrationState_ = idle;
            break;
        // Both requests are withdrawn, or the next idle pass would start the same work again. The
        // status bits stay, so steps finished earlier need not be repeated.
        case failed:
            sweeper_.finish();
            params_.calibrate->setInt(0);
            params_.toDevice->setInt(0);
            calibrationState_ = idle;
            break;
        default: break;
    }
}

}  // namespace kelvor::impl
