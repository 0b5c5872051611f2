/*
 * Runs the module container and the module accessor against a simulated data server that each test
 * starts for itself. The container tests follow a module from creation by path, through
 * registration under that path, to removal once it has stopped. The accessor tests drive set, get
 * and read on a device settings module and check path translation, logging and change reporting.
 * In each test the server is declared before the session, which needs its port, and so is
 * destroyed after it.
 */
#include "session/ModuleContainer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "base/QOBase.hpp"
#include "base/QOBaseImpl.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQBase.hpp"
#include "module/SaveEngine.hpp"
#include "node/Data.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/RootSessionFixture.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::RootSession;
using test::SimulatedDataServer;

TEST(ModuleContainer, TheKeywordMustBeTheLastSegment) {
    SimulatedDataServer server;
    RootSession session(server.port());
    // The rejected paths each miss in a different way: no known keyword, a keyword in a middle
    // segment, a segment that merely ends in a keyword, and a trailing slash after the keyword.
    const struct {
        const char* path;
        bool created;
        // Index in the path where the keyword starts: "/module/0/" has 10 characters, so
        // deviceSettings starts at 10, while "/module/mainframe/" has 18.
        uint64_t namePos;
    } cases[] = {
        {"/module/0/deviceSettings", true, 10}, {"/module/mainframe/saveEngine", true, 18},
        {"/module/0/scope", false, 0},          {"/module/saveEngine/tab", false, 0},
        {"/module/0/mysaveEngine", false, 0},   {"/module/0/saveEngine/", false, 0},
        {"/module/0/zoomFFT", true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        uint64_t namePos = 0;
        if (c.created) {
            const auto module = session.modules.createModule(c.path, namePos);
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(namePos, c.namePos);
        } else {
            // A try block instead of EXPECT_THROW, because the message must quote the rejected
            // path as well.
            try {
                session.modules.createModule(c.path, namePos);
                ADD_FAILURE() << "created";
            } catch (const QOAPIException& error) {
                EXPECT_EQ(error.getMessage(), std::string("Illegal module path '") + c.path + "'.");
            }
            // It was set to 0 before the call, so a failed creation must not leave a position
            // behind.
            EXPECT_EQ(namePos, 0u);
        }
    }
}

// The creation lines are read by people who know the module classes by these names, spelling included.
TEST(ModuleContainer, LogsEachCreationWithTheModulesName) {
    SimulatedDataServer server;
    RootSession session(server.port());
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/module/0/sweep", "DAQSweeper"},     {"/module/0/zoomFFT", "DAQZoomFFT"},
        {"/module/0/trigger", "DAQRecorder"},  {"/module/0/pidAdvisor", "pidAdvisor"},
        {"/module/0/pllAdvisor", "PllAdvisor"}, {"/module/0/deviceSettings", "DeviceSettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Declared inside the loop so that each path is matched against its own capture, not
        // against lines from an earlier case.
        test::LogCapture log(logging::debug);
        uint64_t namePos = 0;
        ASSERT_NE(session.modules.createModule(c.path, namePos), nullptr);
        EXPECT_THAT(log.records(), ::testing::Contains(std::string("[debug] Created a new module ") + c.name +
                                                       " with module path '" + c.path + "'."));
    }
}

// Uses one path throughout: settings made before registration must show on the module afterwards,
// and the path is taken until the module is removed.
TEST(ModuleContainer, RegistrationIsOncePerPathAndHandsOverTheSettings) {
    SimulatedDataServer server;
    RootSession session(server.port());
    session.modules.setFileFormat(1);
    session.modules.setCsvDelimiter("\t");
    const auto first = std::make_shared<ModuleAccessorBase>(session.modules, &session.sink,
                                                            session.connection, "/module/0/saveEngine");
    session.modules.registerModule(first);
    EXPECT_EQ(first->fileFormat().fileFormat, 1);
    EXPECT_EQ(first->fileFormat().csvDelimiter, "\t");
    const auto second = std::make_shared<ModuleAccessorBase>(session.modules, &session.sink,
                                                             session.connection, "/module/0/saveEngine");
    // The second accessor is a different object with the same path; its registration throws and
    // the first one stays in place.
    EXPECT_THROW(session.modules.registerModule(second), QOAPIException);
    EXPECT_EQ(session.modules.find("/module/0/saveEngine"), first);

    // Unlike the format and delimiter above, the locale changes after registration, so the
    // container has to pass it on to a module it already holds.
    session.modules.setLocale("de-CH");
    EXPECT_EQ(first->fileFormat().locale, "de-CH");
    EXPECT_THROW(session.modules.setLogStyle(7), QOException);
    session.modules.setLogStyle(2);

    // A module never started counts as stopped: the next turn drops it, and it may register again.
    session.modules.removeStopped();
    EXPECT_EQ(session.modules.find("/module/0/saveEngine"), nullptr);
    // The test's own pointer kept the accessor alive after the container dropped it, so the same
    // object can go back under the freed path.
    session.modules.registerModule(first);
    // Starting is the one difference from the removal above: the same removeStopped call now keeps
    // the module.
    first->start();
    session.modules.removeStopped();
    EXPECT_EQ(session.modules.find("/module/0/saveEngine"), first);
    first->stop();
}

// Each update pass asks the container for its running modules: one whose thread has ended leaves the
// registry there, and a failure a module's thread left in the sink comes out of that question.
TEST(ModuleContainer, RunningModulesDropsAnEndedModuleAndRaisesAPendingFailure) {
    SimulatedDataServer server;
    RootSession session(server.port());
    const std::string path = "/module/0/saveEngine";
    const auto accessor = std::make_shared<ModuleAccessorBase>(session.modules, &session.sink,
                                                               session.connection, path);
    session.modules.registerModule(accessor);
    accessor->start();
    ASSERT_EQ(session.modules.runningModules(), std::vector<std::shared_ptr<ModuleParameters>>{accessor});

    accessor->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until stopped() reports the end instead of assuming that stop() has waited for the
    // thread. The deadline turns a thread that never ends into a failed expectation below, not a
    // hanging test.
    while (!accessor->stopped() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(session.modules.runningModules().empty());
    EXPECT_EQ(session.modules.find(path), nullptr);

    session.modules.registerModule(accessor);
    // Puts the failure into the sink directly, in place of a module thread. The accessor
    // registered just before has already ended, so this pass meets both a failure and a module to
    // drop.
    session.sink.put(boost::copy_exception(QOException("module thread failed")));
    try {
        session.modules.runningModules();
        ADD_FAILURE() << "the pending failure did not come out";
    } catch (const QOException& error) {
        EXPECT_EQ(error.getMessage(), "module thread failed");
    }
    // This second call must also return without throwing, which shows that the failure is raised
    // once and then gone from the sink.
    EXPECT_TRUE(session.modules.runningModules().empty()) << "the ended module goes at the next pass";
}

class SessionComponent : public impl::QOBaseImpl {
public:
    explicit SessionComponent(ExceptionSink* sink) : QOBaseImpl("Session", sink) {}
    void onThreadStart() override {}
    // The short sleep keeps the component's thread from spinning while it has no work to do.
    void runOnce() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

// Gives the test a session it can start and stop itself, and exposes the component behind it
// because the container takes a pointer to that. The reference is good only while the handle
// lives.
class SessionHandle : public QOBase {
public:
    explicit SessionHandle(ExceptionSink* sink) : QOBase(std::make_shared<SessionComponent>(sink)) {}
    void onThreadStart() override {}
    void runOnce() override {}
    impl::QOBaseImpl& component() { return *impl; }
};

// A tab that loads after its page closed asks for its module once the session stopped every module.
TEST(ModuleContainer, AStoppingSessionKeepsItsStoppedModulesRegistered) {
    SimulatedDataServer server;
    RootSession session(server.port());
    SessionHandle owner(&session.sink);
    // A separate container is built here so that its owner is under the test's control. The owner
    // is declared first and therefore outlives the container that points to it.
    ModuleContainer modules(&session.sink, &session.connection, &owner.component(), session.properties.dataPath,
                            "session_test_02");
    const std::string path = "/module/0/saveEngine";
    // The owner has to be running for the first half: the same removeStopped call drops an
    // unstarted module now and keeps one after owner.stop().
    owner.start();
    modules.createModuleRun(path);
    modules.removeStopped();
    EXPECT_EQ(modules.find(path), nullptr) << "a running session drops a stopped module";

    // The path is free again, so this creates a new module. It is never started either, which
    // leaves the owner's state as the only thing that differs.
    const auto late = modules.createModuleRun(path);
    owner.stop();
    modules.removeStopped();
    EXPECT_EQ(modules.findModule(path), late);
}

TEST(ModuleAccessor, SetTranslatesThePathAndSwallowsModuleErrors) {
    SimulatedDataServer server;
    RootSession session(server.port());
    ModuleAccessorBase accessor(session.modules, &session.sink, session.connection,
                                "/module/0/deviceSettings");
    // The slash after the module path stays, giving "/command"; a path outside the module comes
    // back unchanged.
    EXPECT_EQ(accessor.removeModulePath("/module/0/deviceSettings/command"), "/command");
    EXPECT_EQ(accessor.removeModulePath("/other/path"), "/other/path");
    accessor.set("/module/0/deviceSettings/command", std::string("read_none"));
    // The module has no such node, yet the call must return normally, or the test would end here.
    accessor.set("/module/0/deviceSettings/nothing", std::string("x"));
    // An integer written to a text node is stored as its decimal text, so the read below gives "3"
    // and no longer "read_none".
    accessor.set("/module/0/deviceSettings/command", int64_t{3});
    DAQNodeTree tree;
    accessor.get("/module/0/deviceSettings/command", tree);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(static_cast<qoData<std::string>&>(*tree["/command"]).getLastValue(), "3");
    // An unknown name reads as nothing.
    accessor.get("/module/0/deviceSettings/nothing", tree);
    // The tree still held "/command" from the previous get, so being empty shows that get clears
    // old content even when it finds nothing.
    EXPECT_TRUE(tree.empty());
    // The swallowing has a limit: for "/m" the std::out_of_range reaches the caller.
    EXPECT_THROW(accessor.set("/m", std::string("x")), std::out_of_range);
}

// A script can replay what the log holds: a set is written with the module's own path, the wave
// properties and the status questions are not written at all.
TEST(ModuleAccessor, LogsItsSetsButNotWavePropertiesOrStatusQuestions) {
    SimulatedDataServer server;
    RootSession session(server.port());
    const auto logFile = std::filesystem::temp_directory_path() / "kelvor-accessor-api-log.txt";
    session.connection.logOn(0xFFFF, logFile.string());
    {
        // The inner scope destroys the accessor before the log file is read back.
        ModuleAccessorBase accessor(session.modules, &session.sink, session.connection,
                                    "/module/0/deviceSettings");
        accessor.set("/module/0/deviceSettings/command", std::string("load_none"));
        accessor.setWaveProperties("/module/0/deviceSettings/wave", {qoWaveProperty{}});
        accessor.finished();
        accessor.stopped();
        accessor.progress();
    }
    std::ifstream in(logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The calls on the module's handle, past the header and the module's creation.
        if (line.starts_with("qoDAQ(")) {
            lines.push_back(line);
        }
    }
    std::filesystem::remove(logFile);
    // Comparing the whole list proves both halves: the set appears once, with "/module/0/" cut
    // from its path, and the four calls after it add no line on the handle.
    EXPECT_EQ(lines, std::vector<std::string>{"qoDAQ('set', h, 'deviceSettings/command', 'load_none');"});
}

TEST(ModuleAccessor, ReadReportsChangedNodesAndOneFinalRead) {
    SimulatedDataServer server;
    RootSession session(server.port());
    ModuleAccessorBase accessor(session.modules, &session.sink, session.connection,
                                "/module/0/deviceSettings");
    std::vector<std::string> changed;
    // The first read reports nodes that nobody has set yet; the second, with no change in between,
    // reports nothing.
    accessor.read(changed);
    EXPECT_NE(std::find(changed.begin(), changed.end(), "/module/0/deviceSettings/command"), changed.end());
    changed.clear();
    accessor.read(changed);
    EXPECT_TRUE(changed.empty());

    // Command and device are set before the run begins, and the thread is started before
    // execute().
    accessor.set("/module/0/deviceSettings/command", std::string("load_none"));
    accessor.set("/module/0/deviceSettings/device", std::string("dev1001"));
    accessor.start();
    accessor.execute();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accessor.finished() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(accessor.finished());
    // The next two reads take up what the run changed and the final listing. Their content is
    // dropped unchecked; what counts is that the third read finds nothing left.
    changed.clear();
    accessor.read(changed);
    accessor.read(changed);
    changed.clear();
    // Nothing new: exactly one final read lists every node, then nothing until the next run.
    accessor.read(changed);
    EXPECT_TRUE(changed.empty());
    accessor.stop();
}

}  // namespace
}  // namespace kelvor
