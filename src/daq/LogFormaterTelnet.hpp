/*
 * Supplies the pieces of a command log line in the telnet style: a command word, then path and
 * value parted by single spaces, with no prefix, no quotes and nothing after the last argument.
 */
#pragma once

#include "daq/LogFormater.hpp"

namespace kelvor {

// Plain command words: set, get ("?"), ls, subs ...; every other call is written as a comment line.
class LogFormaterTelnet : public LogFormater {
public:
    std::string header() const override;
    std::string moduleHeader(const std::string& handleName, const std::string& moduleName) const override;
    std::string linePrefix() const override { return {}; }
    std::string argumentSeparator() const override { return " "; }
    // Text goes out bare, so a path or value with a space in it reads as two words.
    std::string quotePath(const std::string& text) const override { return text; }
    std::string commandName(std::uint32_t code) const override;
    std::string moduleCommandName(std::uint32_t code, const std::string& handleName) const override;
    std::string commandSeparator() const override { return " "; }
    std::string listSeparator() const override { return " "; }
    std::string lineEnd() const override { return {}; }
    std::string moduleTrailer(std::uint32_t) const override { return {}; }
};

}  // namespace kelvor
