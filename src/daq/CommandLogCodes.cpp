#include "daq/CommandLogCodes.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor {

namespace {

using Entry = std::pair<std::uint32_t, std::string_view>;

template <std::size_t N>
std::string_view lookUp(const std::array<Entry, N>& table, std::uint32_t code) {
    const auto found =
        std::find_if(table.begin(), table.end(), [code](const Entry& e) { return e.first == code; });
    return found == table.end() ? std::string_view{} : found->second;
}

}  // namespace

std::string_view command_log::callName(std::uint32_t code) {
    static constexpr std::array<Entry, 23> names{{
        {setDouble, "setDouble"},
        {setInt, "setInt"},
        {setByte, "setByte"},
        {syncSetDouble, "syncSetDouble"},
        {syncSetInt, "syncSetInt"},
        {syncSetByte, "syncSetByte"},
        {getDouble, "getDouble"},
        {getInt, "getInt"},
        {getByte, "getByte"},
        {getSample, "getSample"},
        {getDIO, "getDIO"},
        {getAuxInSample, "getAuxInSample"},
        {listNodes, "listNodes"},
        {subscribe, "subscribe"},
        {unsubscribe, "unsubscribe"},
        {getAsEvent, "getAsEvent"},
        {update, "update"},
        {pollEvent, "pollEvent"},
        {poll, "poll"},
        {connectDevice, "connectDevice"},
        {disconnectDevice, "disconnectDevice"},
        {sync, "sync"},
        {echoDevice, "echoDevice"},
    }};
    return lookUp(names, code);
}

std::string_view module_log::callName(std::uint32_t code) {
    static constexpr std::array<Entry, 14> names{{
        {set, "set"},
        {get, "get"},
        {subscribe, "subscribe"},
        {unsubscribe, "unsubscribe"},
        {execute, "execute"},
        {start, "start"},
        {finish, "finish"},
        {stop, "stop"},
        {trigger, "trigger"},
        {save, "save"},
        {read, "read"},
        {finished, "finished"},
        {stopped, "stopped"},
        {progress, "progress"},
    }};
    return lookUp(names, code);
}

std::string_view module_log::toolboxWord(std::string_view moduleName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> words{{
        {"trigger", "record"},
        {"sweep", "sweep"},
        {"zoomFFT", "zoomFFT"},
        {"pllAdvisor", "pllAdvisor"},
        {"pidAdvisor", "pidAdvisor"},
        {"deviceSettings", "deviceSettings"},
        {"saveEngine", "saveEngine"},
        {"awgModule", "awgModule"},
        {"impedanceModule", "impedanceModule"},
    }};
    const auto found = std::find_if(words.begin(), words.end(),
                                    [moduleName](const auto& w) { return w.first == moduleName; });
    return found == words.end() ? std::string_view{} : found->second;
}

}  // namespace kelvor
