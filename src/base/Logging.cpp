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
#include <system_error>

namespace kelvor::logging {

BOOST_LOG_GLOBAL_LOGGER_DEFAULT(qoLogger, boost::log::sources::severity_logger_mt<severity_level>)

namespace {

constexpr std::array<const char*, 7> severityNames = {"trace", "info",  "debug", "warning",
                                                      "error", "fatal", "status"};

}  // namespace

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
        core->add_sink(detail::makeConsoleSink(std::clog));
        detail::addGlobalAttributes();
        core->set_logging_enabled(true);
    } catch (const std::exception& e) {
        std::cerr << "Error: Caught exception '" << e.what() << "' during console logging start."
                  << std::endl;
        return false;
    }

    const std::string folder = getLogDirectory(programName, logBase);
    if (!folder.empty()) {
        try {
            core->add_sink(detail::makeFileSink(folder, programName));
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
    auto core = boost::log::core::get();
    core->flush();
    core->remove_all_sinks();
    core->set_logging_enabled(false);
}

struct LogRecord::Impl {
    explicit Impl(boost::log::record&& opened) : record(std::move(opened)), stream(record) {}

    boost::log::record record;
    boost::log::record_ostream stream;
};

LogRecord::LogRecord(severity_level severity) {
    auto record = qoLogger::get().open_record(boost::log::keywords::severity = severity);
    if (record) {
        impl_ = std::make_unique<Impl>(std::move(record));
    }
}

LogRecord::~LogRecord() = default;

std::ostream& LogRecord::stream() {
    return impl_->stream.stream();
}

void LogRecord::push() {
    impl_->stream.flush();
    qoLogger::get().push_record(std::move(impl_->record));
    impl_.reset();
}

}  // namespace kelvor::logging
