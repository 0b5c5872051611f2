/*
 * Exercises the common module interface through two real modules, one for device settings and one
 * that saves polled data. It covers typed parameter access, a task that runs on the module thread
 * and ends with or without an error, and polled chunks whose storage comes back to the caller.
 * Work done on the module thread is waited for by polling with a time limit, so a hang shows up as
 * a failed check.
 */
#include "module/DAQBase.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/ExceptionSink.hpp"
#include "client/QOAPIException.hpp"
#include "module/DeviceSettingsSave.hpp"
#include "module/SaveEngine.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// Tests the condition before the clock, so it is evaluated at least once, and then again after
// each 10 ms pause. Returns false once more than ten seconds have passed without success.
bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(DAQBase, ParametersAreTypedAndKnown) {
    ExceptionSink sink;
    DeviceSettingsSave module(&sink, ModuleServer{"127.0.0.1", 1, 6});
    EXPECT_EQ(module.getName(), "deviceSettings");
    module.set("deviceSettings/command", std::string("read_none"));
    // Three separate reasons for a refusal: a wrong type, an unknown parameter and a path that
    // names another module. None of them disturbs the stored command, which is read back below.
    EXPECT_THROW(module.set("deviceSettings/command", int64_t{1}), QOAPIException);
    EXPECT_THROW(module.set("deviceSettings/nothing", std::string("x")), QOAPIException);
    EXPECT_THROW(module.set("saveEngine/savedbytes", int64_t{1}), QOAPIException);
    DAQNodeTree tree;
    module.get("deviceSettings/command", tree);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(dynamic_cast<qoData<std::string>&>(*tree["/command"]).getLastValue(), "read_none");
}

TEST(DAQBase, ExecuteRunsTheTaskOnTheModuleThreadAndFinishes) {
    ExceptionSink sink;
    auto module = std::make_shared<DeviceSettingsSave>(&sink, ModuleServer{"127.0.0.1", 1, 6});
    uint64_t seen = 0;
    // The stamp in seen carries over from look to look: the first reports the initial values and
    // the second is quiet.
    EXPECT_TRUE(module->checkNewData(seen).first);
    EXPECT_FALSE(module->checkNewData(seen).first);
    module->set("deviceSettings/command", std::string("load_none"));
    module->start();
    module->execute();
    EXPECT_TRUE(eventually([&] { return module->finished(); }));
    EXPECT_EQ(module->lastError(), "");
    EXPECT_TRUE(module->checkNewData(seen).first);

    // A task that fails still finishes, and says why.
    module->set("deviceSettings/command", std::string("load"));
    module->set("deviceSettings/path", std::string("/nonexistent-folder"));
    module->set("deviceSettings/filename", std::string("x"));
    module->execute();
    // The flag is still set from the first task, so execute() has to clear it; otherwise the wait
    // below would end at once on the old result.
    EXPECT_FALSE(module->finished());
    EXPECT_TRUE(eventually([&] { return module->finished(); }));
    EXPECT_NE(module->lastError().find("Cannot read settings file"), std::string::npos);
    module->stop();
}

TEST(SaveEngine, QueuesPolledChunksAndGivesTheirStorageBack) {
    ExceptionSink sink;
    auto engine = std::make_shared<SaveEngine>(&sink, ModuleServer{"127.0.0.1", 1, 6});
    DAQNodeTree poll;
    poll["/dev1001/demods/0/sample"] = qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{5, 1.0}));
    poll["/dev1001/demods/0/sample"]->addChunks(1);
    DAQNodeTree recycle;
    std::vector<StreamingTransition> transitions;
    engine->setRecordedNodes({"/dev1001/demods/0/sample"});
    EXPECT_EQ(engine->queueData(poll, transitions, 1, recycle), 1u);
    EXPECT_EQ(poll.firstChunkCount(), 1u);
    engine->start();
    // Once handled, the next hand-over returns the storage.
    EXPECT_TRUE(eventually([&] {
        DAQNodeTree none;
        engine->queueData(none, transitions, 0, recycle);
        return recycle.firstChunkCount() == 1;
    }));
    engine->stop();
}

}  // namespace
}  // namespace kelvor
