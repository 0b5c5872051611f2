#pragma once

#include "daq/LogFormater.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace kelvor {

// The API command log of one data-server connection: one line per client call whose code is in the mask,
// written to the connection's log file. The stream and the line store belong to the connection.
class LogCommand {
public:
    LogCommand(std::ostream& stream, std::string& lastLine, std::uint32_t mask,
               std::unique_ptr<LogFormater> formatter);
    LogCommand(const LogCommand&) = delete;
    LogCommand& operator=(const LogCommand&) = delete;

    void log(std::uint32_t code);
    void log(std::uint32_t code, const std::string& path);
    void log(std::uint32_t code, const std::string& path, const std::string& value);
    void log(std::uint32_t code, const std::string& path, std::int64_t value);
    void log(std::uint32_t code, const std::string& path, double value);
    void log(std::uint32_t code, const std::string& path, std::uint32_t value);
    void log(std::uint32_t code, double value, std::int64_t integer);
    void writeHeaderIfPending();

    std::ostream* stream;
    std::string* lastLine;
    std::uint32_t mask;
    std::unique_ptr<LogFormater> formatter;
    bool headerPending = true;
    std::uint32_t suppressCount = 0;

private:
    bool enabled(std::uint32_t code) const;
    // The line without its command word: separator, arguments and line end.
    void write(std::uint32_t code, const std::string& arguments);
};

}  // namespace kelvor
