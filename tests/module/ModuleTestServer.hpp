#pragma once

#include <chrono>
#include <string>
#include <type_traits>
#include <functional>
#include <thread>

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"
#include "support/TestTimeScale.hpp"

namespace kelvor::test {

// One simulator for the module tests of this folder: every module opens a connection of its own to it.
inline SimulatedDataServer& moduleTestServer() {
    static SimulatedDataServer server;
    return server;
}

inline ModuleServer moduleTestServerAddress() {
    return {"127.0.0.1", moduleTestServer().port(), 5};
}

// Waits (at most `limit`, times the build's factor) for the condition; true when it came.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * timeScale();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A module parameter's value by its full path ("trigger/0/level"); Element is CoreInteger, CoreDouble or
// std::string.
template <typename Element>
auto moduleParameter(DAQBase& module, const std::string& path) {
    DAQNodeTree tree;
    module.get(path, tree);
    const std::string stored = path.substr(path.find('/'));
    const Element& last = static_cast<qoData<Element>&>(*tree[stored]).getLastValue();
    if constexpr (std::is_same_v<Element, std::string>) {
        return last;
    } else {
        return last.value;
    }
}

}  // namespace kelvor::test
