/*
 * Translates call codes and module names into the words used in logs. Each function owns a
 * constant table and hands it to one shared linear search, which reports an unknown key as an
 * empty view. The results refer to string literals, so callers may keep them for as long as the
 * program runs.
 */
#include "daq/CommandLogCodes.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor {

namespace {

using Entry = std::pair<std::uint32_t, std::string_view>;

// The name a key stands for in a table; empty for a key that is not there.
template <typename Key, std::size_t N>
std::string_view lookUp(const std::array<std::pair<Key, std::string_view>, N>& table, Key key) {
    // Keys are compared for equality, not as bit masks, so a combination such as setDouble |
    // setInt = 0x3 finds nothing.
    const auto found =
        std::find_if(table.begin(), table.end(), [key](const auto& e) { return e.first == key; });
    return found == table.end() ? std::string_view{} : found->second;
}

}  // namespace

std::string_view command_log::callName(std::uint32_t code) {
    // The qualified function name puts the body in the scope of command_log, so subscribe means
    // 0x20000 here and not the 0x100 of module_log. The array size must follow the number of
    // entries: too small does not compile, and too large adds entries with key 0 and an empty
    // name.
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
    return lookUp(names, std::uint32_t{code});
}

std::string_view module_log::callName(std::uint32_t code) {
    // These numbers overlap with the API codes: 0x100 is subscribe here but getDouble in
    // command_log. A code must therefore go to the function of its own namespace.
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
    return lookUp(names, std::uint32_t{code});
}

std::string_view module_log::toolboxWord(std::string_view moduleName) {
    // Only trigger changes its word. The other names map to themselves and are listed so that a
    // known module can be told from an unknown one, which comes back empty.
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
    // The views are compared by content, so spelling and case must match exactly.
    return lookUp(words, moduleName);
}

}  // namespace kelvor
