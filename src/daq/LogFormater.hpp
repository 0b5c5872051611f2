#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

// The style a session's log starts in, before its preference is applied: Matlab.
constexpr std::uint32_t kDefaultLogStyle = 1;

// The words, separators and quotes of one style of the API command log.
class LogFormater {
public:
    virtual ~LogFormater() = default;
    virtual std::string header() const = 0;
    virtual std::string moduleHeader(const std::string& handleName, const std::string& moduleName) const = 0;
    virtual std::string linePrefix() const = 0;
    virtual std::string argumentSeparator() const = 0;
    virtual std::string quotePath(const std::string& text) const = 0;
    virtual std::string commandName(std::uint32_t code) const = 0;
    virtual std::string moduleCommandName(std::uint32_t code, const std::string& handleName) const = 0;
    virtual std::string commandSeparator() const = 0;
    virtual std::string listSeparator() const = 0;
    virtual std::string lineEnd() const = 0;
    virtual std::string moduleTrailer(std::uint32_t code) const = 0;
};

// "%Y/%m/%d %H:%M:%S" of the local time now.
std::string localTimeStamp();

// The toolbox word of a module for its creation statement; an unknown name gives an empty word and a warning.
std::string toolboxModuleWord(const std::string& moduleName);

// The formatter of a style number: 0 telnet, 1 matlab, 2 python; any other raises "Illegal format type for
// logger.".
std::unique_ptr<LogFormater> makeLogFormater(std::uint32_t style);

}  // namespace kelvor
