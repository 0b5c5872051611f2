// A session connection's command log replayed as a script: the Python log runs under python3 and the
// Matlab log under GNU Octave, each against a stand-in toolbox that prints every call it receives.

#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/DAQConnection.hpp"
#include "daq/LogModuleCommand.hpp"
#include "node/NodeTree.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kelvor::test {
namespace {

const std::filesystem::path stubs = sourceDir() / "tests/daq/replay";

// What a command prints on standard output; fails the test when it does not exit with 0.
std::string outputOf(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output;
    return output;
}

// Drives a session connection against the simulator as a user would, with a path that holds a quote and a
// module whose values need more than seven decimals; returns the log file.
std::filesystem::path recordSession(const TempFolder& folder, std::uint32_t style, const std::string& name) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    const auto file = folder.path() / name;
    connection.logOn(0xFFFFFFFF, file.string());
    connection.setCommandLogStyle(style);
    connection.connect();
    connection.setDouble("/dev1001/oscs/0/freq", 1234.5);
    connection.setInt("/dev1001/demods/0/oscselect", 1);
    try {
        connection.setDouble("/dev1001/it's\\odd", 0.5);
    } catch (const QOAPIException&) {
        // The server does not know the path; the line is in the log all the same.
    }
    connection.subscribe("/dev1001/demods/0/sample");
    // Read now, the clock base would be logged by the poll only when a sample arrives within it.
    connection.getTimeBase("/dev1001/demods/0/sample");
    DAQNodeTree tree;
    connection.poll(0.01, 10, tree, 0, 1);
    connection.unsubscribe("*");
    connection.sync();

    LogModuleCommand sweep(connection, module_log::allCodes, "sweep");
    sweep.updateStyle(style);
    sweep.log(module_log::set, "sweep/start", 1.234e-6);
    sweep.log(module_log::set, "sweep/device", std::string("dev1001's"));
    sweep.log(module_log::execute);
    sweep.log(module_log::finish);
    sweep.log(module_log::unsubscribe, "*");
    return file;
}

const std::string expectedCalls = R"(connect 127.0.0.1 8004
setDouble /dev1001/oscs/0/freq 1234.5
setInt /dev1001/demods/0/oscselect 1
setDouble /dev1001/it's\odd 0.5
subscribe /dev1001/demods/0/sample
getDouble /dev1001/clockbase
poll 0.01 10
unsubscribe *
sync
sweep
set module sweep/start 1.234e-06
set module sweep/device dev1001's
execute module
finish module
unsubscribe module *
)";

TEST(CommandLogReplayTest, ThePythonLogCompilesAndReplaysEveryCall) {
    TempFolder folder;
    const auto log = recordSession(folder, 2, "APIcommands_log_1.py");
    outputOf("/usr/bin/python3 -m py_compile '" + log.string() + "'");
    EXPECT_EQ(outputOf("PYTHONPATH='" + stubs.string() + "' /usr/bin/python3 '" + log.string() + "'"),
              expectedCalls);
}

TEST(CommandLogReplayTest, TheMatlabLogRunsInOctaveAndReplaysEveryCall) {
    TempFolder folder;
    const auto log = recordSession(folder, 1, "doRuzo.m");
    const std::string octave = "octave --no-gui --no-window-system --norc --quiet --eval \"addpath('" +
                               stubs.string() + "'); cd('" + folder.path().string() +
                               "'); doRuzo('127.0.0.1', 8004)\"";
    EXPECT_EQ(outputOf(octave), expectedCalls);
}

}  // namespace
}  // namespace kelvor::test
