#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "base/Clock.hpp"
#include "base/Logging.hpp"

namespace kelvor {

// The text of one record of a TimedLogger: logged when the stream ends, unless the logger suppressed it.
class TimedLoggerProxyStream {
public:
    TimedLoggerProxyStream(logging::severity_level severity, bool active, uint64_t suppressed);
    TimedLoggerProxyStream(TimedLoggerProxyStream&& other) noexcept;
    TimedLoggerProxyStream(const TimedLoggerProxyStream&) = delete;
    TimedLoggerProxyStream& operator=(const TimedLoggerProxyStream&) = delete;
    ~TimedLoggerProxyStream();

    template <typename T>
    TimedLoggerProxyStream& operator<<(const T& value) {
        if (text_) {
            *text_ << value;
        }
        return *this;
    }

private:
    logging::severity_level severity_;
    uint64_t suppressed_;
    std::unique_ptr<std::ostringstream> text_;  // null when suppressed
};

// Rate-limits log records per source line, so that a disturbed data stream cannot flood the log: a record
// written within the interval after the last one of the same line is dropped and counted, and the next
// record that does get through says how many were dropped (" (+N similar)").
class TimedLogger {
public:
    static constexpr Clock::duration defaultInterval = std::chrono::seconds(5);

    explicit TimedLogger(Clock clock, Clock::duration interval = defaultInterval);

    // The key defaults to the calling source line (the builtins, since std::source_location needs a
    // newer clang than the fuzz build's).
    TimedLoggerProxyStream write(logging::severity_level severity, const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE());

private:
    struct Entry {
        std::optional<Clock::time_point> deadline;
        uint64_t suppressed = 0;
    };

    Clock clock_;
    Clock::duration interval_;
    std::map<std::string, Entry> entries_;
};

}  // namespace kelvor
