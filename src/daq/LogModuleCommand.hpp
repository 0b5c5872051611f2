#pragma once

#include "daq/LogFormater.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class DAQConnection;

// The command log of one module handle: formats the module's calls in its own style and hands each line to
// the session connection's log. The module's creation line comes right before its first written call.
class LogModuleCommand {
public:
    // `session` is the session's connection, whose log writes the lines; `codes` the module calls written.
    LogModuleCommand(DAQConnection& session, std::uint32_t codes, std::string module);
    LogModuleCommand(const LogModuleCommand&) = delete;
    LogModuleCommand& operator=(const LogModuleCommand&) = delete;

    void log(std::uint32_t code);
    void log(std::uint32_t code, const std::string& path);
    void log(std::uint32_t code, const std::string& path, const std::string& value);
    void log(std::uint32_t code, const std::string& path, std::int64_t value);
    void log(std::uint32_t code, const std::string& path, double value);
    // Writes the creation line once; it stays pending while the connection's log cannot take it.
    void writeHeaderIfPending();
    void updateStyle(std::uint32_t style);

    const std::string handleName = "h";

private:
    // A finish and an unsubscribe of "*" that repeat the pair just before them.
    bool isRepeat(std::uint32_t code, const std::string& path) const;
    void remember(std::uint32_t code, const std::string& path);
    // Writes one call (word, then `tail`) unless it repeats the last pair or holds a text that would not
    // replay; the call is remembered either way.
    void submit(std::uint32_t code, const std::string& path, const std::string& tail, bool replayable);

    DAQConnection* connection;
    std::uint32_t mask;
    std::unique_ptr<LogFormater> formatter;
    bool headerPending = true;
    std::string moduleName;
    std::uint32_t lastCode = 0;
    std::uint32_t previousCode = 0;
    std::string lastPath;
    std::string previousPath;
};

}  // namespace kelvor
