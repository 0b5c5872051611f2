/*
 * Keeps a session's command and performance logs, replays a recorded command log and checks the
 * page's frame rate. The register methods put the parameters into the table, and from then on
 * changed values drive most of the work through callbacks. The session id opens the files; until
 * then the logging methods drop what they are given. The tab between time and command in the UI
 * command log is also what the replay splits at, so writer and reader have to change together.
 */
#include "session/SessionLogParameters.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/QuantityText.hpp"
#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "daq/LogFormater.hpp"
#include "session/LimitedText.hpp"
#include "session/ModuleContainer.hpp"
#include "session/SessionFolders.hpp"
#include "session/SessionLimits.hpp"
#include "session/TimeOfDay.hpp"

namespace kelvor {

// The settings are held by reference and have to outlive this group.
SessionLogParameters::SessionLogParameters(const PageServices& pageServices, RootParameterTable& table,
                                           Services services)
    : RootParameterGroup(pageServices, table), services_(std::move(services)) {}

void SessionLogParameters::registerFrameRatesAndSessionId() {
    targetFrameRate_ = add<LocalParameterDouble>("/local/targetframerate",
                                                 session_limits::kDefaultTargetFrameRate,
                                                 &SessionLogParameters::onChangeTargetFrameRate);
    add<LocalParameterDouble>("/local/minframerate", 0.0);
    add<LocalParameterDouble>("/local/avgframerate", 0.0);
    add<LocalParameterString>("/local/sessionid", "", &SessionLogParameters::onChangeSessionId);
    add<LocalParameterString>("/local/sessiontoken", "");
    add<LocalParameterString>("/local/sessionlist", "");
}

// Falls back to the look-up by name as long as the parameter is not registered.
double SessionLogParameters::targetFrameRate() const {
    return targetFrameRate_ ? targetFrameRate_->get() : values.getDouble("/local/targetframerate");
}

void SessionLogParameters::registerLogFormat() {
    add<LocalParameterInt>("/local/logformat", int64_t{kDefaultLogStyle},
                           &SessionLogParameters::onChangeLogFormat);
}

void SessionLogParameters::registerReplayAndPerformance() {
    add<LocalParameterInt>("/local/batch", 0, &SessionLogParameters::onChangeBatch);
    performanceLevel_ =
        add<LocalParameterInt>("/local/logperformance", 0, &SessionLogParameters::onChangePreference);
    add<LocalParameterString>("/local/logentrytransfer", "", &SessionLogParameters::onChangeLogEntryTransfer);
}

void SessionLogParameters::logUICommand(const std::string& command) {
    if (!uiCommandLog_.is_open()) {
        return;
    }
    uiCommandLog_ << localTimeOfDay() << '\t' << command << '\n';
    // Read while the session runs, and most wanted when it ends badly: no line waits in the buffer.
    uiCommandLog_.flush();
}

void SessionLogParameters::logPerformance(uint32_t kind, uint64_t value,
                                          const std::array<float, 4>& perfFigures, const std::string& text) {
    if (!performanceLog_.is_open() || !performanceLevel_) {
        return;
    }
    const int64_t level = performanceLevel_->get();
    if (level <= 0) {
        return;
    }
    performanceLog_ << localTimeOfDay() << '\t' << level << '\t' << kind << '\t' << value << '\t'
                    << perfFigures[2] << '\t' << perfFigures[3] << '\t' << text << '\n';
    performanceLog_.flush();
}

// The files open in turn inside one try: a QOException at one leaves those after it as they were,
// and the session runs on with the error logged.
void SessionLogParameters::onChangeSessionId(const std::string& path) {
    const std::string id = values.getString(path);
    if (id.empty()) {
        return;
    }
    const std::string folder = logFolderPath(services_.settings);
    try {
        // The id is the server's, yet it names files: keep them inside the log folder.
        uiCommandLog_.close();
        // An open stream refuses a second open, hence the close first; on a stream that was not
        // open the close sets the fail bit, which a successful open clears. An id of 7 gives
        // "UIcommands_log_7.txt", emptied if it exists.
        uiCommandLog_.open(fileInsideFolder(folder, "UIcommands_log_" + id + ".txt"), std::ios::trunc);
        if (services_.connection) {
            services_.connection->logOn(services_.settings.apiLogMask,
                                        fileInsideFolder(folder, "APIcommands_log_" + id + ".txt"));
        }
        performanceLog_.close();
        performanceLog_.open(fileInsideFolder(folder, "Performance_log_" + id + ".txt"), std::ios::trunc);
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
    }
}

// One value sets the style for the connection and the modules together, so that their logs do not
// differ; either may be absent.
void SessionLogParameters::onChangeLogFormat(const std::string& path) {
    const auto style = static_cast<int32_t>(values.getInt(path));
    if (services_.connection) {
        services_.connection->setCommandLogStyle(static_cast<uint32_t>(style));
    }
    if (services_.modules) {
        services_.modules->setLogStyle(style);
    }
    // The style is a preference.
    onChangePreference(path);
}

// The page paces its data polls by this rate: one it may not choose is put right, and the field says why.
void SessionLogParameters::onChangeTargetFrameRate(const std::string& path) {
    const double requested = values.getDouble(path);
    // NaN would pass std::clamp unchanged, since its comparisons are false, so it is replaced by
    // the default first. Otherwise 100 becomes 60, 0 becomes 0.5 and 25 stays.
    const double rate = std::isnan(requested) ? session_limits::kDefaultTargetFrameRate
                                              : std::clamp(requested, session_limits::kMinTargetFrameRate,
                                                           session_limits::kMaxTargetFrameRate);
    // The run that a corrected value starts ends here, since 60 clamps to 60; the preferences are
    // therefore marked only for a rate in range.
    if (rate == requested) {
        onChangePreference(path);
        return;
    }
    QO_LOG(logging::warning) << "Target frame rate " << requested << " Hz corrected to " << rate << " Hz.";
    // The corrected value comes back through this callback.
    values.setIfChanged(path, rate);
    pathSubscription().showCorrectionUI(
        path, "The target frame rate " + formatQuantity(requested, "Hz") + " lies outside " +
                  formatQuantity(session_limits::kMinTargetFrameRate, "Hz") + " to " +
                  formatQuantity(session_limits::kMaxTargetFrameRate, "Hz") + ": set to " +
                  formatQuantity(rate, "Hz") + ".");
}

void SessionLogParameters::onChangePreference(const std::string& /*path*/) {
    values.set("/local/preferences", true);
}

// Feeds the commands of session 0's log to runCommand one after another, within this callback; the
// recorded times are not used, so the pauses between commands are lost. Values other than 1 do
// nothing.
void SessionLogParameters::onChangeBatch(const std::string& path) {
    if (values.getInt(path) != 1) {
        return;
    }
    const std::string id = values.getString("/local/sessionid");
    // Session 0 writes the very file that is read here, and opening it for that id empties it.
    if (id == "0") {
        QO_LOG(logging::error) << "Cannot load own batch file '" << id << "'.";
        return;
    }
    QO_LOG(logging::status) << "Will load batch file.";
    std::ifstream batch(joinPath(logFolderPath(services_.settings), "UIcommands_log_0.txt"));
    std::string line;
    while (std::getline(batch, line)) {
        QO_LOG(logging::status) << line;
        std::vector<std::string> fields;
        boost::split(fields, line, boost::is_any_of("\t"));
        // In "14:03:05", a tab and a command, field 1 is the command. A line without a tab, an
        // empty one included, gives one field and is skipped.
        if (fields.size() < 2 || !services_.runCommand) {
            continue;
        }
        // A command that fails with a QOException is logged, and the replay goes on with the next
        // line.
        try {
            services_.runCommand(fields[1]);
        } catch (const QOException& error) {
            QO_LOG(logging::error) << getExceptionMessage(error);
        }
    }
}

void SessionLogParameters::onChangeLogEntryTransfer(const std::string& path) {
    const std::string& text = values.getString(path);
    if (text.empty()) {
        return;
    }
    // The page's text makes one line of the log, however long or broken into lines it came.
    std::string line = limitedText(text, session_limits::kMaxBrowserLogEntryLength, "...");
    // Taken as unsigned char, since a signed one makes the bytes of non-ASCII UTF-8 letters
    // negative, thus below 0x20, and would blank them. A carriage return and line feed become two
    // spaces.
    std::replace_if(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    QO_LOG(logging::warning) << "Log entry from JS: " << line;
}

}  // namespace kelvor
