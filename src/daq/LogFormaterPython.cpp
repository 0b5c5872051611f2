/*
 * Writes the command log as Python code. The header creates the daq object that later command
 * lines call, so it has to come first in the script. commandName ends with the opening
 * parenthesis, which is why the command separator is empty, and lineEnd closes the call.
 */
#include "daq/LogFormaterPython.hpp"

#include "daq/CommandLogCodes.hpp"

namespace kelvor {

std::string LogFormaterPython::header() const {
    return "#import time\nimport kelvor.qoPython as qo\n# Log sequence recorded on " + localTimeStamp() +
           "\ndaq = qo.qoDAQServer('127.0.0.1', 8004)";
}

std::string LogFormaterPython::moduleHeader(const std::string& handleName,
                                            const std::string& moduleName) const {
    return "# Starting module " + moduleName + " on " + localTimeStamp() + "\n" + handleName + " = daq." +
           toolboxModuleWord(moduleName) + "()";
}

std::string LogFormaterPython::quotePath(const std::string& text) const {
    std::string quoted = "'";
    for (const char c : text) {
        // The backslash goes in front of the character it escapes: a\b's becomes 'a\\b\'s'.
        if (c == '\\' || c == '\'') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

std::string LogFormaterPython::commandName(std::uint32_t code) const {
    const auto name = command_log::callName(code);
    // An unknown code gives a line starting with a hash sign, which Python skips as a comment.
    return name.empty() ? "# Unknown command code " + std::to_string(code) : "daq." + std::string(name) + "(";
}

std::string LogFormaterPython::moduleCommandName(std::uint32_t code, const std::string& handleName) const {
    const auto name = module_log::callName(code);
    // The module's handle is the object here, as in h.name(, rather than an argument as in the
    // Matlab style.
    return name.empty() ? "# Unknown command code " + std::to_string(code)
                        : handleName + "." + std::string(name) + "(";
}

std::string LogFormaterPython::moduleTrailer(std::uint32_t code) const {
    // Other codes get no trailer; after execute, a commented-out loop shows how to wait for the
    // module and read its results.
    if (code != module_log::execute) {
        return {};
    }
    return "\n#result = 0"
           "\n#while not h.finished():"
           "\n  #time.sleep(1);"
           "\n  #result = h.read()"
           "\n  #print \"Progress %.2f%%\\r\" %(h.progress() * 100)"
           "\n  # Using intermediate reads you can plot an ongoing function.";
}

}  // namespace kelvor
