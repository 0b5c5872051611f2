#pragma once

// The program's log. Write records with
//     QO_LOG(kelvor::logging::warning) << "text " << value;
// The message is only formatted when a sink accepts the record's severity.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>

namespace kelvor::logging {

// Higher is more severe; note that info ranks below debug. status is for messages that must always appear.
enum severity_level : int32_t {
    trace = 0,
    info = 1,
    debug = 2,
    warning = 3,
    error = 4,
    fatal = 5,
    status = 6
};

// The printed name of a severity, or its number when it has no name.
std::ostream& operator<<(std::ostream& stream, severity_level severity);

// Starts console logging and, when a log folder can be prepared, rotating log files in
// <logBase or temp>/Norvale/Velmar/<programName>Log. False when even the console could not be set up.
bool initLogging(const std::string& programName, const std::string& logBase);

// Prepares the log folder; empty when no file logging is possible. Reasons go to standard error.
std::string getLogDirectory(const std::string& programName, const std::string& logBase);

// Records below the level are dropped by every sink. Levels above 6 let only status records through.
void setLogLevel(int32_t level);

// Flushes and removes every sink; records are dropped afterwards. Harmless to call again.
void shutdownLogging();

// One record on the global logger, open only when a sink accepts it. Use it through QO_LOG.
class LogRecord {
public:
    explicit LogRecord(severity_level severity);
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;
    ~LogRecord();

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    std::ostream& stream();
    // Hands the record to the sinks; the record is closed afterwards.
    void push();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvor::logging

#define QO_LOG(severity)                                                                         \
    for (::kelvor::logging::LogRecord qoLogRecord_{severity}; qoLogRecord_; qoLogRecord_.push()) \
    qoLogRecord_.stream()
