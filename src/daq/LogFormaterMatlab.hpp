#pragma once

#include "daq/LogFormater.hpp"

namespace kelvor {

// The log as the body of a Matlab function doRuzo(host, port) calling the qoDAQ toolbox.
class LogFormaterMatlab : public LogFormater {
public:
    std::string header() const override;
    std::string moduleHeader(const std::string& handleName, const std::string& moduleName) const override;
    std::string linePrefix() const override { return {}; }
    std::string argumentSeparator() const override { return ", "; }
    // A Matlab character literal: quotes inside are doubled.
    std::string quotePath(const std::string& text) const override;
    std::string commandName(std::uint32_t code) const override;
    std::string moduleCommandName(std::uint32_t code, const std::string& handleName) const override;
    std::string commandSeparator() const override { return argumentSeparator(); }
    std::string listSeparator() const override { return ", "; }
    std::string lineEnd() const override { return ");"; }
    std::string moduleTrailer(std::uint32_t code) const override;
};

}  // namespace kelvor
