/*
 * Writes the command log as Matlab code. A line is built in pieces: commandName opens the qoDAQ
 * call and leaves its parenthesis open, LogCommand adds the separated arguments, and lineEnd
 * closes it. Calls without a known name become Matlab comments.
 */
#include "daq/LogFormaterMatlab.hpp"

#include "daq/CommandLogCodes.hpp"

namespace kelvor {

std::string LogFormaterMatlab::header() const {
    return "function doRuzo(host, port)\n% Log sequence recorded on " + localTimeStamp() +
           "\nqoDAQ('connect', host, port);\n";
}

std::string LogFormaterMatlab::moduleHeader(const std::string& handleName,
                                            const std::string& moduleName) const {
    // This statement closes itself, so it needs no lineEnd after it.
    return "% Starting module " + moduleName + " on " + localTimeStamp() + "\n" + handleName + " = qoDAQ('" +
           toolboxModuleWord(moduleName) + "');";
}

std::string LogFormaterMatlab::quotePath(const std::string& text) const {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        // The text it's becomes 'it''s'.
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted + "'";
}

std::string LogFormaterMatlab::commandName(std::uint32_t code) const {
    const auto name = command_log::callName(code);
    // The leading percent sign turns the whole line into a comment, so an unknown code does not
    // break the recorded function.
    return name.empty() ? "% Unknown command code for qoDAQ('nnn'" : "qoDAQ('" + std::string(name) + "'";
}

std::string LogFormaterMatlab::moduleCommandName(std::uint32_t code, const std::string& handleName) const {
    const auto name = module_log::callName(code);
    // Unlike commandName, this already includes the separator and the handle as first argument.
    return (name.empty() ? "% Unknown command code for qoDAQ('nnn', "
                         : "qoDAQ('" + std::string(name) + "', ") +
           handleName;
}

std::string LogFormaterMatlab::moduleTrailer(std::uint32_t code) const {
    if (code != module_log::execute) {
        return {};
    }
    // The wait loop is written commented out, for the user to enable. The doubled percent sign
    // stays doubled in the log, where Matlab's fprintf prints it as one.
    return "\n%result = [];"
           "\n%while ~qoDAQ('finished', h)"
           "\n  %pause(1);"
           "\n  %result = qoDAQ('read', h);"
           "\n  %fprintf('Progress %0.0f%%\\n', qoDAQ('progress', h) * 100);"
           "\n  % Using intermediate reads you can plot an ongoing function."
           "\n%end";
}

}  // namespace kelvor
