/*
 * Turns the calls on one module handle into command log lines. Each log overload first takes over
 * the session's current style, then builds the tail of the line from the formatter's pieces;
 * submit decides by mask, repetition and replayability whether the line goes to the connection.
 * The tail has to be built after followStyle, as that may replace the formatter. The last two
 * calls within the mask are kept as state for spotting repeats.
 */
#include "daq/LogModuleCommand.hpp"

#include "base/FormatDouble.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/DAQConnection.hpp"
#include "daq/LogCommand.hpp"
#include "daq/LogFormaterTelnet.hpp"

namespace kelvor {

// The telnet formatter belongs to the initial style 0, so followStyle replaces it only once the
// source names another style.
LogModuleCommand::LogModuleCommand(DAQConnection& session, std::uint32_t codes, std::string module,
                                   StyleSource styleOfSession)
    : connection(&session),
      mask(codes),
      formatter(std::make_unique<LogFormaterTelnet>()),
      styleSource(std::move(styleOfSession)),
      moduleName(std::move(module)) {}

void LogModuleCommand::followStyle() {
    if (!styleSource) {
        return;
    }
    // The source has refused unknown styles before it gives them; one that is not known keeps the current.
    const std::uint32_t wanted = styleSource();
    if (wanted != style && wanted <= 2) {
        updateStyle(wanted);
    }
}

// Compares with the two calls before this one, so it must run before remember. After unsubscribe
// "*" and finish, a second unsubscribe "*" finds itself two calls back and is dropped, and so is
// the finish after it. Another call in between breaks the run.
bool LogModuleCommand::isRepeat(std::uint32_t code, const std::string& path) const {
    using namespace module_log;
    return (code == finish && previousCode == finish && lastCode == unsubscribe && lastPath == "*") ||
           (code == unsubscribe && path == "*" && previousCode == unsubscribe && previousPath == "*" &&
            lastCode == finish);
}

void LogModuleCommand::remember(std::uint32_t code, const std::string& path) {
    previousCode = lastCode;
    previousPath = lastPath;
    lastCode = code;
    lastPath = path;
}

void LogModuleCommand::submit(std::uint32_t code, const std::string& path, const std::string& tail,
                              bool replayable) {
    // A call outside the mask is not remembered either, so it does not break a run of repeats.
    if ((code & mask) == 0) {
        return;
    }
    if (replayable && !isRepeat(code, path)) {
        writeHeaderIfPending();
        connection->writeCommandLogLine(formatter->moduleCommandName(code, handleName) + tail);
    }
    remember(code, path);
}

void LogModuleCommand::log(std::uint32_t code) {
    followStyle();
    submit(code, {}, formatter->lineEnd() + formatter->moduleTrailer(code), true);
}

void LogModuleCommand::log(std::uint32_t code, const std::string& path) {
    followStyle();
    submit(code, path, formatter->commandSeparator() + formatter->quotePath(path) + formatter->lineEnd(),
           replayableText(path));
}

void LogModuleCommand::log(std::uint32_t code, const std::string& path, const std::string& value) {
    followStyle();
    submit(code, path,
           formatter->commandSeparator() + formatter->quotePath(path) + formatter->argumentSeparator() +
               formatter->quotePath(value) + formatter->lineEnd(),
           replayableText(path) && replayableText(value));
}

void LogModuleCommand::log(std::uint32_t code, const std::string& path, std::int64_t value) {
    followStyle();
    submit(code, path,
           formatter->commandSeparator() + formatter->quotePath(path) + formatter->argumentSeparator() +
               std::to_string(value) + formatter->lineEnd(),
           replayableText(path));
}

void LogModuleCommand::log(std::uint32_t code, const std::string& path, double value) {
    followStyle();
    // The precision of the API lines: a fixed seven decimals would replay 1.234e-6 as 0.0000012.
    submit(code, path,
           formatter->commandSeparator() + formatter->quotePath(path) + formatter->argumentSeparator() +
               formatDouble(value) + formatter->lineEnd(),
           replayableText(path));
}

void LogModuleCommand::writeHeaderIfPending() {
    if (mask != 0 && headerPending) {
        // This can be called without a log call before it, so it takes the current style itself.
        followStyle();
        headerPending = !connection->writeCommandLogLine(formatter->moduleHeader(handleName, moduleName));
    }
}

void LogModuleCommand::updateStyle(std::uint32_t newStyle) {
    // The formatter is made first: if that throws, the style number still names the one in use.
    formatter = makeLogFormater(newStyle);
    style = newStyle;
}

}  // namespace kelvor
