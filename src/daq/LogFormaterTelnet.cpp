/*
 * Writes the command log in the telnet style, with short command words in place of function calls.
 * Commands given a word with a leading hash sign appear as comment lines, so they stay on record
 * without being commands. Module lines are comments throughout.
 */
#include "daq/LogFormaterTelnet.hpp"

#include "daq/CommandLogCodes.hpp"

namespace kelvor {

std::string LogFormaterTelnet::header() const {
    return "# Log sequence recorded on " + localTimeStamp() + "\n";
}

// The handle is ignored, since this style writes no creation statement that could assign it.
std::string LogFormaterTelnet::moduleHeader(const std::string&, const std::string& moduleName) const {
    return "# Starting module " + moduleName + " on " + localTimeStamp();
}

std::string LogFormaterTelnet::commandName(std::uint32_t code) const {
    using namespace command_log;
    // Codes that differ just in value type share a word: setDouble, setInt and setByte all give
    // set, so the type cannot be told from the line.
    switch (code) {
        case setDouble:
        case setInt:
        case setByte:
            return "set";
        case syncSetDouble:
        case syncSetInt:
        case syncSetByte:
            return "syncSet";
        case getDouble:
        case getInt:
        case getByte:
        case getSample:
        case getDIO:
        case getAuxInSample:
            return "?";
        case listNodes:
            return "ls";
        case subscribe:
            return "subs";
        case unsubscribe:
            return "unsubs";
        case getAsEvent:
            return "# getAsEvent";
        case update:
            return "update";
        case pollEvent:
            return "# pollEvent";
        case poll:
            return "# poll";
        case connectDevice:
            return "# connectDevice";
        case disconnectDevice:
            return "# disconnectDevice";
        case sync:
            return "# sync";
        case echoDevice:
            return "# echoDevice";
        default:
            return "# unknown";
    }
}

std::string LogFormaterTelnet::moduleCommandName(std::uint32_t code, const std::string&) const {
    // A code without a name still gives a line, # module unknown.
    const auto name = module_log::callName(code);
    return "# module " + std::string(name.empty() ? "unknown" : name);
}

}  // namespace kelvor
