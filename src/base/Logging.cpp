#include "base/Logging.hpp"

#include "base/LogSinks.hpp"
#include "base/QOLogger.hpp"
#include "base/QuotedPath.hpp"

#include <boost/log/core/core.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <shared_mutex>
#include <sstream>
#include <system_error>

namespace kelvor::logging {

BOOST_LOG_GLOBAL_LOGGER_DEFAULT(qoLogger, boost::log::sources::severity_logger_mt<severity_level>)

namespace {

constexpr std::array<const char*, 7> severityNames = {"trace", "info",  "debug", "warning",
                                                      "error", "fatal", "status"};

// Records pass only while a sink of ours is on the core: before start-up and after shut-down nothing reaches
// Boost (whose default sink would print to the console), and sinks are never added or removed while a
// record is being opened or pushed on another thread. Never destroyed, so that threads still logging
// during the exit of the process find it.
struct LogGate {
    std::shared_mutex mutex;
    std::size_t sinks = 0;
};

LogGate& gate() {
    static LogGate* const instance = new LogGate;
    return *instance;
}

}  // namespace

namespace detail {

void addSink(const boost::shared_ptr<boost::log::sinks::sink>& sink) {
    std::unique_lock lock(gate().mutex);
    boost::log::core::get()->add_sink(sink);
    ++gate().sinks;
}

void removeSink(const boost::shared_ptr<boost::log::sinks::sink>& sink) {
    std::unique_lock lock(gate().mutex);
    if (gate().sinks == 0) {
        return;
    }
    boost::log::core::get()->remove_sink(sink);
    --gate().sinks;
}

}  // namespace detail

std::ostream& operator<<(std::ostream& stream, severity_level severity) {
    const auto index = static_cast<uint32_t>(severity);
    if (index < severityNames.size()) {
        return stream << severityNames[index];
    }
    return stream << static_cast<int32_t>(severity);
}

std::string getLogDirectory(const std::string& programName, const std::string& logBase) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = logBase;
    if (base.empty()) {
        base = fs::temp_directory_path(error);
        if (error) {
            std::cerr
                << "Warning: Could not get system temp path. Will not be able to create the log file.\n";
            return {};
        }
    }

    fs::path folder = base / "Norvale" / "Velmar" / (programName + "Log");
    fs::create_directories(folder, error);
    if (error) {
        std::cerr << "Warning: Could not create directory '" << quotedPath(folder)
                  << "'. Will try to log into the local directory.\n";
        folder = fs::current_path(error) / (programName + "Log");
        if (!error) {
            fs::create_directory(folder, error);
        }
        if (error) {
            std::cerr << "Warning: Could not get create directory '" << quotedPath(folder)
                      << "'. Will not be able to create the log file.\n";
            return {};
        }
    }

    std::ofstream probe(folder / (programName + "Log.log"), std::ios::out | std::ios::trunc);
    if (!probe) {
        std::cerr << "Warning: Could not access directory '" << quotedPath(folder)
                  << "'. Will not be able to create the log file.\n";
        return {};
    }
    return folder.string();
}

bool initLogging(const std::string& programName, const std::string& logBase) {
    auto core = boost::log::core::get();
    if (!core->get_global_attributes().empty()) {
        return true;
    }

    try {
        detail::addGlobalAttributes();
        core->set_logging_enabled(true);
        detail::addSink(detail::makeConsoleSink(std::clog));
    } catch (const std::exception& e) {
        std::cerr << "Error: Caught exception '" << e.what() << "' during console logging start."
                  << std::endl;
        return false;
    }

    const std::string folder = getLogDirectory(programName, logBase);
    if (!folder.empty()) {
        try {
            detail::addSink(detail::makeFileSink(folder, programName));
            std::cout << "Will log to directory '" << folder << "'" << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "Warning: Caught exception '" << e.what()
                      << "' during file logging start. Will not log to file." << std::endl;
        }
    }

    std::atexit(&shutdownLogging);
    return true;
}

void setLogLevel(int32_t level) {
    detail::setThreshold(std::min<int32_t>(level, status));
}

void shutdownLogging() {
    std::unique_lock lock(gate().mutex);
    if (gate().sinks == 0) {
        return;
    }
    auto core = boost::log::core::get();
    core->flush();
    core->remove_all_sinks();
    gate().sinks = 0;
}

// The text is formatted into a stream of the record's own, outside every lock; the Boost record is opened,
// filled and pushed in one step under the gate, so that no record refers to a sink while it is removed.
struct LogRecord::Impl {
    explicit Impl(severity_level level) : severity(level) {}

    severity_level severity;
    std::ostringstream text;
};

LogRecord::LogRecord(severity_level severity) {
    {
        std::shared_lock lock(gate().mutex);
        if (gate().sinks == 0) {
            return;
        }
    }
    if (detail::severityPasses(severity)) {
        impl_ = std::make_unique<Impl>(severity);
    }
}

LogRecord::~LogRecord() = default;

std::ostream& LogRecord::stream() {
    return impl_->text;
}

namespace {

// The global logger, made once under the language's guard: Boost's own lazy start is not something
// ThreadSanitizer can follow when the first records come from several threads at once.
qoLogger::logger_type& globalLogger() {
    static qoLogger::logger_type& logger = qoLogger::get();
    return logger;
}

}  // namespace

void LogRecord::push() {
    {
        std::shared_lock lock(gate().mutex);
        if (gate().sinks != 0) {
            auto& logger = globalLogger();
            auto record = logger.open_record(boost::log::keywords::severity = impl_->severity);
            if (record) {
                boost::log::record_ostream stream(record);
                stream << impl_->text.view();
                stream.flush();
                logger.push_record(std::move(record));
            }
        }
    }
    impl_.reset();
}

}  // namespace kelvor::logging
