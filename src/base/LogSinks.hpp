#pragma once

// The pieces that initLogging puts together, open for tests and tools that need a sink of their own.

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace kelvor::logging::detail {

using ConsoleSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
using FileSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend>;

inline constexpr unsigned long ROTATION_SIZE = 102400;
inline constexpr unsigned long MAX_KEPT_SIZE = 16777216;
inline constexpr unsigned long MIN_FREE_SPACE = 104857600;

// The level below which every sink drops records.
void setThreshold(int32_t level);
bool severityPasses(int32_t severity);

// Adds or removes a sink of the process's log; records pass only while one is there. Safe while other
// threads log.
void addSink(const boost::shared_ptr<boost::log::sinks::sink>& sink);
void removeSink(const boost::shared_ptr<boost::log::sinks::sink>& sink);

// Time stamp, thread, line number and severity for every record.
void addGlobalAttributes();

// A sink writing to a stream it does not own, with the console layout and the threshold filter.
boost::shared_ptr<ConsoleSink> makeConsoleSink(std::ostream& stream);

// Rotating files <programName>_<date>_<counter>.log in the folder; the counter continues after the highest
// number already there.
boost::shared_ptr<FileSink> makeFileSink(const std::filesystem::path& folder, const std::string& programName);

}  // namespace kelvor::logging::detail
