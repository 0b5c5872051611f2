#include "daq/LogCommand.hpp"

#include "base/FormatDouble.hpp"
#include "base/Logging.hpp"

#include <algorithm>

namespace kelvor {

bool replayableText(const std::string& text) {
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control) {
        QO_LOG(logging::warning) << "Command log line dropped: a path or text holds a control character.";
    }
    return !control;
}

LogCommand::LogCommand(std::ostream& output, std::string& lineStore, std::uint32_t initialMask,
                       std::unique_ptr<LogFormater> style)
    : stream(&output), lastLine(&lineStore), mask(initialMask), formatter(std::move(style)) {}

bool LogCommand::writable() const {
    return suppressCount == 0 && !stream->bad();
}

bool LogCommand::enabled(std::uint32_t code) const {
    return (code & mask) != 0 && writable();
}

void LogCommand::emit(const std::string& line) {
    writeHeaderIfPending();
    *lastLine = line;
    *stream << line << '\n';
    stream->flush();
}

void LogCommand::write(std::uint32_t code, const std::string& arguments) {
    emit(formatter->commandName(code) + arguments + formatter->lineEnd());
}

void LogCommand::log(std::uint32_t code) {
    if (enabled(code)) {
        write(code, {});
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path) {
    if (enabled(code) && replayableText(path)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, const std::string& value) {
    if (enabled(code) && replayableText(path) && replayableText(value)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path) +
                        formatter->argumentSeparator() + formatter->quotePath(value));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, std::int64_t value) {
    if (enabled(code) && replayableText(path)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path) +
                        formatter->argumentSeparator() + std::to_string(value));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, double value) {
    if (enabled(code) && replayableText(path)) {
        write(code, formatter->commandSeparator() + formatter->quotePath(path) +
                        formatter->argumentSeparator() + formatDouble(value));
    }
}

void LogCommand::log(std::uint32_t code, const std::string& path, std::uint32_t value) {
    log(code, path, static_cast<double>(value));
}

void LogCommand::log(std::uint32_t code, double value, std::int64_t integer) {
    if (enabled(code)) {
        write(code, formatter->commandSeparator() + formatDouble(value) + formatter->argumentSeparator() +
                        std::to_string(integer));
    }
}

bool LogCommand::writeLine(const std::string& line) {
    if (!writable()) {
        return false;
    }
    emit(line);
    return !stream->bad();
}

void LogCommand::writeHeaderIfPending() {
    if (mask != 0 && headerPending) {
        *stream << formatter->header() << '\n';
        stream->flush();
        headerPending = false;
    }
}

void LogCommand::updateStyle(std::uint32_t style) {
    formatter = makeLogFormater(style);
}

}  // namespace kelvor
