#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor::command_log {

// One bit per kind of client API call; a command log writes a call only when its bit is in the mask.
enum Code : std::uint32_t {
    setDouble = 0x1,
    setInt = 0x2,
    setByte = 0x4,
    syncSetDouble = 0x10,
    syncSetInt = 0x20,
    syncSetByte = 0x40,
    getDouble = 0x100,
    getInt = 0x200,
    getByte = 0x400,
    getSample = 0x1000,
    getDIO = 0x2000,
    getAuxInSample = 0x4000,
    listNodes = 0x10000,
    subscribe = 0x20000,
    unsubscribe = 0x40000,
    getAsEvent = 0x80000,
    update = 0x100000,
    pollEvent = 0x200000,
    poll = 0x400000,
    connectDevice = 0x800000,
    disconnectDevice = 0x1000000,
    sync = 0x2000000,
    echoDevice = 0x4000000,
};

// The client API's name of a call ("setDouble"); empty for a code that names no call.
std::string_view callName(std::uint32_t code);

}  // namespace kelvor::command_log

namespace kelvor::module_log {

// Calls of a module handle, numbered apart from the API calls. A module log writes every code below
// `allCodes`, so finished, stopped and progress never reach the file.
enum Code : std::uint32_t {
    set = 0x1,
    get = 0x10,
    subscribe = 0x100,
    unsubscribe = 0x200,
    execute = 0x1000,
    start = 0x2000,
    finish = 0x4000,
    stop = 0x8000,
    trigger = 0x10000,
    save = 0x20000,
    read = 0x40000,
    finished = 0x100000,
    stopped = 0x200000,
    progress = 0x400000,
};

constexpr std::uint32_t allCodes = 0xFFFFF;

// The module handle's name of a call ("execute"); empty for a code that names no call.
std::string_view callName(std::uint32_t code);

// The scripting toolboxes' word for a module name ("record" for "trigger"); empty for an unknown name.
std::string_view toolboxWord(std::string_view moduleName);

}  // namespace kelvor::module_log
