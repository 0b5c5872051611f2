/*
 * Turns client calls into lines of the command log. The log overloads test enabled before they
 * format anything, then build the arguments from the formatter's separators and quotes and pass
 * them to write. That puts out a pending header first, keeps the line in lastLine and flushes it.
 */
#include "daq/LogCommand.hpp"

#include "base/FormatDouble.hpp"

namespace kelvor {

LogCommand::LogCommand(std::ostream& out, std::string& lastLogLine, std::uint32_t logMask,
                       std::unique_ptr<LogFormater> lineFormater)
    : stream(&out), lastLine(&lastLogLine), mask(logMask), formatter(std::move(lineFormater)) {}

bool LogCommand::enabled(std::uint32_t code) const {
    // One shared bit is enough: mask 6 lets codes 2 and 4 through but not 8. A non-zero
    // suppressCount silences the log whatever the mask.
    return (code & mask) != 0 && suppressCount == 0 && !stream->bad();
}

void LogCommand::write(std::uint32_t code, const std::string& arguments) {
    writeHeaderIfPending();
    *lastLine = formatter->commandName(code) + arguments + formatter->lineEnd();
    *stream << *lastLine << '\n';
    // Flushed per line, so the log already holds the calls made before a crash of the process.
    stream->flush();
}

void LogCommand::log(std::uint32_t code) {
    if (enabled(code)) {
        write(code, {});
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path) {
    if (enabled(code)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, const std::string& value) {
    if (enabled(code)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path) +
                        formatter->argumentSeparator() + formatter->quotePath(value));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, std::int64_t value) {
    if (enabled(code)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path) +
                        formatter->argumentSeparator() + std::to_string(value));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, double value) {
    if (enabled(code)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path) +
                        formatter->argumentSeparator() + formatDouble(value));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, std::uint32_t value) {
    // A double holds any 32-bit integer exactly, so no digits are lost on the way through the
    // double overload, which also does the enabled test.
    log(code, path, static_cast<double>(value));
}

void LogCommand::log(std::uint32_t code, double value, std::int64_t integer) {
    if (enabled(code)) {
        write(code, formatter->commandSeparator() + formatDouble(value) + formatter->argumentSeparator() +
                        std::to_string(integer));
    }
}

void LogCommand::writeHeaderIfPending() {
    // With mask 0 the header stays pending, so a log that is switched off writes nothing and one
    // enabled later still starts with its header.
    if (mask != 0 && headerPending) {
        *stream << formatter->header() << '\n';
        stream->flush();
        headerPending = false;
    }
}

}  // namespace kelvor
