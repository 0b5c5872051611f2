#pragma once

#include "daq/LogFormater.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace kelvor {

// The API command log of one data-server connection: one line per client call whose code is in the mask,
// written to the connection's log file. The stream and the line store belong to the connection.
// A call whose path or text holds a control character is not written: the line would not replay.
class LogCommand {
public:
    LogCommand(std::ostream& output, std::string& lineStore, std::uint32_t initialMask,
               std::unique_ptr<LogFormater> style);
    LogCommand(const LogCommand&) = delete;
    LogCommand& operator=(const LogCommand&) = delete;

    void log(std::uint32_t code);
    void log(std::uint32_t code, const std::string& path);
    void log(std::uint32_t code, const std::string& path, const std::string& value);
    void log(std::uint32_t code, const std::string& path, std::int64_t value);
    void log(std::uint32_t code, const std::string& path, double value);
    void log(std::uint32_t code, const std::string& path, std::uint32_t value);
    void log(std::uint32_t code, double value, std::int64_t integer);
    // Writes a finished line of a module log, whatever the mask; true when it reached the file.
    bool writeLine(const std::string& line);
    void writeHeaderIfPending();
    // 0 telnet, 1 matlab, 2 python; another number raises and keeps the style. A written header stays.
    void updateStyle(std::uint32_t style);

    std::ostream* stream;
    std::string* lastLine;
    std::uint32_t mask;
    std::unique_ptr<LogFormater> formatter;
    bool headerPending = true;
    std::uint32_t suppressCount = 0;

private:
    bool writable() const;
    bool enabled(std::uint32_t code) const;
    // The line without its command word: separator, arguments and line end.
    void write(std::uint32_t code, const std::string& arguments);
    void emit(const std::string& line);
};

// False, with a warning, when a text holds a byte below 0x20 or DEL: such a text would break the script
// line it lands in, so the line is not written.
bool replayableText(const std::string& text);

}  // namespace kelvor
