#pragma once

#include "base/LogSinks.hpp"
#include "base/Logging.hpp"

#include <boost/log/core/core.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {

// Collects the messages of the records logged while it lives, at the given level and above.
class LogCapture {
public:
    explicit LogCapture(logging::severity_level level = logging::trace)
        : sink_(logging::detail::makeConsoleSink(text_)) {
        logging::setLogLevel(level);
        logging::detail::addSink(sink_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() {
        logging::detail::removeSink(sink_);
        logging::setLogLevel(logging::warning);
    }

    // Each record as "[severity] message".
    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        std::string text;
        {
            // Other threads may be writing a record right now; the sink writes under its backend's lock.
            const auto backend = sink_->locked_backend();
            text = text_.str();
        }
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            const auto severity = line.find("] [", line.find("] [") + 1);
            lines.push_back(severity == std::string::npos ? line : line.substr(severity + 2));
        }
        return lines;
    }

private:
    std::ostringstream text_;
    boost::shared_ptr<logging::detail::ConsoleSink> sink_;
};

}  // namespace kelvor::test
