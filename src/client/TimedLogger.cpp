/*
 * Limits each source line to one log record per interval: write decides at the call whether the
 * returned stream is active, the caller's inserts fill it, and its destructor emits the text.
 */
#include "client/TimedLogger.hpp"

namespace kelvor {

TimedLoggerProxyStream::TimedLoggerProxyStream(logging::severity_level severity, bool active,
                                               uint64_t suppressed)
    : severity_(severity),
      suppressed_(suppressed),
      text_(active ? std::make_unique<std::ostringstream>() : nullptr) {}

// Moving leaves the source's text_ null, so only the final holder logs.
TimedLoggerProxyStream::TimedLoggerProxyStream(TimedLoggerProxyStream&& other) noexcept = default;

TimedLoggerProxyStream::~TimedLoggerProxyStream() {
    if (!text_) {
        return;
    }
    if (suppressed_ > 0) {
        *text_ << " (+" << suppressed_ << " similar)";
    }
    QO_LOG(severity_) << text_->str();
}

TimedLogger::TimedLogger(Clock clock, Clock::duration interval)
    : clock_(std::move(clock)), interval_(interval) {}

TimedLoggerProxyStream TimedLogger::write(logging::severity_level severity, const char* file, unsigned line) {
    Entry& entry = entries_[std::string(file) + ":" + std::to_string(line)];
    const Clock::time_point now = clock_.now();
    // A dropped record does not extend the deadline, so a steady stream still gets one through per
    // interval; a record exactly on the deadline is dropped.
    if (entry.deadline && now <= *entry.deadline) {
        ++entry.suppressed;
        return TimedLoggerProxyStream(severity, false, 0);
    }
    const uint64_t suppressed = entry.suppressed;
    entry.deadline = now + interval_;
    entry.suppressed = 0;
    return TimedLoggerProxyStream(severity, true, suppressed);
}

}  // namespace kelvor
