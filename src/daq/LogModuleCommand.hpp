#pragma once

#include "daq/LogFormater.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvor {

class DAQConnection;

// The command log of one module handle: formats the module's calls in its own style and hands each line to
// the session connection's log. The module's creation line comes right before its first written call.
class LogModuleCommand {
public:
    // The style the session's modules log in now (0 telnet, 1 Matlab, 2 Python).
    using StyleSource = std::function<std::uint32_t()>;

    // `session` is the session's connection, whose log writes the lines; `codes` the module calls written.
    // With a style source every line is written in the style it gives at that moment: a handle that missed
    // a change of style (one its container did not list then) still writes the session's style.
    LogModuleCommand(DAQConnection& session, std::uint32_t codes, std::string module, StyleSource style = {});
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
    // Takes the style source's style when it names a known style other than the current one.
    void followStyle();
    // Writes one call (word, then `tail`) unless it repeats the last pair or holds a text that would not
    // replay; the call is remembered either way.
    void submit(std::uint32_t code, const std::string& path, const std::string& tail, bool replayable);

    DAQConnection* connection;
    std::uint32_t mask;
    std::unique_ptr<LogFormater> formatter;
    std::uint32_t style = 0;
    StyleSource styleSource;
    bool headerPending = true;
    std::string moduleName;
    std::uint32_t lastCode = 0;
    std::uint32_t previousCode = 0;
    std::string lastPath;
    std::string previousPath;
};

}  // namespace kelvor
