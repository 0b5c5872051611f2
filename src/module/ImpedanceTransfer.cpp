// The transfer of a finished calibration to the instrument and to a local file.
#include <ctime>

#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Logging.hpp"
#include "client/CancelCallback.hpp"
#include "datafile/SafeFile.hpp"
#include "impedance/ConditionTables.hpp"
#include "module/ImpedanceModuleImpl.hpp"

namespace kelvor::impl {

namespace {

// Stops a vector write at its next block once a session set a parameter. It only answers: raising inside
// the connection's exchange would leave the blocks sent so far unacknowledged.
class FileDownloadCancelCallback : public CancelCallback {
public:
    explicit FileDownloadCancelCallback(const std::function<bool()>& parametersSet) : parametersSet_(parametersSet) {}
    // The answer latches: after the first yes the function is not asked again, so cancelled()
    // still tells of the stop after the write, even if the parameter sets have been acknowledged
    // by then.
    bool cancel() override {
        cancelled_ = cancelled_ || parametersSet_();
        return cancelled_;
    }
    bool cancelled() const { return cancelled_; }

private:
    std::function<bool()> parametersSet_;
    bool cancelled_ = false;
};

// localtime_r fills the caller's own struct, so other threads converting times do not interfere.
// With a four-digit year the text takes 19 characters and a terminator, well within the buffer.
// The runtime_error is no QOException and ends in the general handler of transferToDevice.
std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        throw std::runtime_error("no local time");
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// The record as it is sent: the rules applied and the conditions' ranges, channels and gains filled in, on a
// copy, so that a second transfer sends the same document.
CalibTraces completedRecord(const CalibTraces& measured, const std::vector<CalibCondition>& conditions,
                            const ImpedanceSettings& settings) {
    // The loop pairs condition i with entry i. The conditions follow the present mode and device
    // while the entries date from the measurement, so a change in between can make the counts
    // differ.
    if (conditions.size() != measured.entries.size()) {
        BOOST_THROW_EXCEPTION(QOException("The calibration was measured for another mode or device."));
    }
    CalibTraces record = measured;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const CalibCondition& condition = conditions[i];
        record.calculateShort4T(i, condition.shortRule4T);
        record.calculateOpen4T(i, condition.openRule4T);
        record.calculateLoad4T(i, condition.loadRule4T);
        record.calculateShort2T(i, condition.shortRule2T);
        record.calculateLoad2T(i, condition.loadRule2T);
        CalibTraceEntry& entry = record.entries[i];
        // Appending is why the copy is needed: on the measured traces, a second transfer would
        // leave two ranges in each entry.
        entry.currentRanges.push_back(condition.currentRange);
        entry.voltageRanges.push_back(condition.voltageRange);
        entry.voltageChannel = settings.voltageChannel;
        entry.currentChannel = settings.currentChannel;
        entry.outputChannel = settings.outputChannel;
        entry.extVoltageGain = 1.0F;
        // The voltage gain is folded into the current gain while extVoltageGain stays 1: gains of
        // 2 and 10 are sent as 1 and 20.
        entry.extCurrentGain = static_cast<float>(condition.voltageGain * condition.currentGain);
        entry.voltageOffset = 0.0;
        entry.currentOffset = condition.amplifierOffset;
        // Replaces the open trace that the rules left, but only when the family's correction has
        // one value for each load point; otherwise the rules' result stands.
        if (settings.mode == IMPEDANCE_CALIB_INTERNAL &&
            settings.internalCorrection.size() == entry.loadTrace.size()) {
            const double r = entry.loadRC.first;
            entry.openTrace.resize(entry.loadTrace.size());
            for (std::size_t j = 0; j < entry.loadTrace.size(); ++j) {
                // Scales the correction by the measured load relative to its nominal value: a
                // correction of 2, a load of 50 and an r of 100 give 1.
                entry.openTrace[j] = settings.internalCorrection[j] * entry.loadTrace[j] / r;
            }
        }
    }
    return record;
}

}  // namespace

// Builds the document from a copy of the traces, sends it and then switches the calibration on.
// Failures are logged, turned into a message and returned as false, which runOnce maps to the
// failed state.
bool ImpedanceModuleImpl::transferToDevice() {
    if (traces_.mode == IMPEDANCE_CALIB_NONE) {
        QO_LOG(logging::warning) << "No calibration data available. Perform calibration first.";
        addMessage(1, "No calibration data available. Perform calibration first.");
        return false;
    }
    try {
        QO_LOG(logging::status) << "Transfer to device ...";
        addMessage(0, "Transfer to device ...");
        CalibTraces measured = traces_;
        measured.time = localTimeText();
        {
            // Sessions may set the comment meanwhile, so the lock covers just this read; it is
            // released before the slow exchange with the instrument.
            std::lock_guard lock(settingsMutex);
            measured.comment = params_.comment->getValue();
        }
        measured.start = settings_.freqStart;
        measured.stop = settings_.freqStop;
        measured.points = settings_.sampleCount;
        const CalibTraces record = completedRecord(measured, activeConditions(), settings_);
        const bool internal = record.mode == IMPEDANCE_CALIB_INTERNAL;
        const std::string node = devicePath(internal ? "/imps/0/calib/internal/data" : "/imps/0/calib/user/data");
        std::vector<uint8_t> bytes;
        record.writeJson(bytes);
        // Must come before the enabling below: an interrupted or failed send raises, so the
        // instrument is not told to use a calibration that did not arrive whole.
        sendCalibration(bytes, node);
        connection.setInt(devicePath("/imps/0/enable"), 1);
        connection.setInt(devicePath("/imps/0/calib/internal/enable"), 1);
        // The internal calibration is enabled in both cases; a user calibration is switched on in
        // addition to it, not in its place.
        if (!internal) {
            connection.setInt(devicePath("/imps/0/calib/user/enable"), 1);
        }
        connection.setInt(devicePath("/imps/0/auto/inputrange"), 1);
        connection.setInt(devicePath("/imps/0/auto/bw"), 1);
        addMessage(0, "Transfer to device succeeded.");
        return true;
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Impedance module: Transfer to device. " << error.getMessage();
        addMessage(2, "Transfer to device. " + error.getMessage());
    } catch (...) {
        QO_LOG(logging::warning) << "Impedance module: Transfer to device failed.";
        addMessage(2, "Transfer to device failed.");
    }
    return false;
}

// Sends the document by one of two ways, chosen by device type, and keeps a local copy named for
// example "UserCalibration_dev1.json". A failed send raises to transferToDevice, while a
// QOException from writing the file only leaves a warning.
void ImpedanceModuleImpl::sendCalibration(const std::vector<uint8_t>& bytes, const std::string& node) {
    const std::string fileName = std::string(traces_.mode == IMPEDANCE_CALIB_INTERNAL ? "InternalCalibration_"
                                                                                     : "UserCalibration_") +
                                 settings_.device + ".json";
    // A view without a copy; it is valid only as long as `bytes`, which the caller keeps until
    // this method returns.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto writeLocalFile = [&] {
        try {
            // The device name comes from a parameter and becomes part of the file name, so it is
            // checked before anything is written. The exception goes to the handler just below and
            // ends as the same warning as a failed write.
            if (!isPlainFileName(fileName)) {
                BOOST_THROW_EXCEPTION(QOException("The device name makes no plain file name."));
            }
            replaceFileContents(fileName, text);
        } catch (const QOException& error) {
            // The instrument still gets its calibration; the user learns that no copy was kept.
            QO_LOG(logging::warning) << "Impedance module: could not write " << fileName << ". " << error.getMessage();
            addMessage(2, "The calibration file " + fileName + " could not be written.");
        }
    };
    // KX2 devices take the whole document in one call, and the file is written only after that
    // succeeded. The others get the file first, so it remains even when the block-wise write is
    // interrupted.
    if (startsWithIgnoringCase(deviceType_, "KX2")) {
        connection.setByte(node, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        writeLocalFile();
        return;
    }
    writeLocalFile();
    // Held by a shared pointer here as well, so the answer can still be read after the connection
    // has let go of the callback.
    const auto callback = std::make_shared<FileDownloadCancelCallback>([this] { return parametersSetSinceAcknowledged(); });
    connection.setOwner(callback);
    try {
        connection.vectorWrite(node, bytes.data(), QO_VECTOR_ELEMENT_TYPE_UINT8, bytes.size());
    } catch (...) {
        // The callback refers to this module and this one write, so it is taken off the connection
        // on the failure path too, before the original exception travels on.
        connection.setOwner(nullptr);
        throw;
    }
    connection.setOwner(nullptr);
    // The callback itself does not raise, so a write it stopped can return normally. Raising here
    // makes that a failed transfer and keeps transferToDevice from enabling the calibration.
    if (callback->cancelled()) {
        BOOST_THROW_EXCEPTION(QOException("File download interrupted."));
    }
}

}  // namespace kelvor::impl
