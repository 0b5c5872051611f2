#include "daq/LogFormaterTelnet.hpp"

#include "daq/CommandLogCodes.hpp"

namespace kelvor {

std::string LogFormaterTelnet::header() const {
    return "# Log sequence recorded on " + localTimeStamp() + "\n";
}

std::string LogFormaterTelnet::moduleHeader(const std::string&, const std::string& moduleName) const {
    return "# Starting module " + moduleName + " on " + localTimeStamp();
}

std::string LogFormaterTelnet::commandName(std::uint32_t code) const {
    using namespace command_log;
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
    switch (code) {
        case 0x1:
            return "# module set";
        case 0x10:
            return "# module get";
        case 0x100:
            return "# module subscribe";
        case 0x200:
            return "# module unsubscribe";
        case 0x1000:
            return "# module execute";
        case 0x2000:
            return "# module start";
        case 0x4000:
            return "# module finish";
        case 0x8000:
            return "# module stop";
        case 0x10000:
            return "# module trigger";
        case 0x20000:
            return "# module save";
        case 0x40000:
            return "# module read";
        case 0x100000:
            return "# module finished";
        case 0x200000:
            return "# module stopped";
        case 0x400000:
            return "# module progress";
        default:
            return "# module unknown";
    }
}

}  // namespace kelvor
