#pragma once

#include "daq/LogFormater.hpp"

namespace kelvor {

// The log as a Python script driving the qoPython toolbox through `daq` and module handles.
class LogFormaterPython : public LogFormater {
public:
    std::string header() const override;
    std::string moduleHeader(const std::string& handleName, const std::string& moduleName) const override;
    std::string linePrefix() const override { return {}; }
    std::string argumentSeparator() const override { return ", "; }
    // A Python string literal: backslashes and quotes inside are escaped.
    std::string quotePath(const std::string& text) const override;
    std::string commandName(std::uint32_t code) const override;
    std::string moduleCommandName(std::uint32_t code, const std::string& handleName) const override;
    std::string commandSeparator() const override { return {}; }
    std::string listSeparator() const override { return ","; }
    std::string lineEnd() const override { return ")"; }
    std::string moduleTrailer(std::uint32_t code) const override;
};

}  // namespace kelvor
