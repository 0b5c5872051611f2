#pragma once

#include <cstdint>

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

}  // namespace kelvor::command_log
