/*
 * Drives a small probe module through its handle and checks how parameter paths are resolved, how
 * results pass between threads, how saves name their folders and when changes are reported. The
 * probe fills one result node while it is constructed, and each turn of its thread serves the
 * finish, read and save requests that callers have posted. Tests that need such a hand-over
 * therefore call start() first; the others look at parameters and marks without a running thread.
 * Each test has its own temporary folder, so the counts of saved folders do not disturb one
 * another.
 */
#include "module/DAQBaseImpl.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <boost/make_shared.hpp>
#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQBase.hpp"
#include "module/ModuleTestServer.hpp"

#include "node/Data.hpp"

namespace kelvor {
namespace {

using test::eventually;

// A module named "trigger" that hands its results over for reads and saves, and whose thread fails
// on request.
class ProbeModule : public impl::DAQBaseImpl {
public:
    explicit ProbeModule(const ModuleFolders& folders)
        : DAQBaseImpl("trigger", nullptr, test::moduleTestServerAddress(), folders, TIME_CRITICAL) {
        addParam(std::make_shared<ModuleParamDouble>("start", 1.0));
        addParam(std::make_shared<ModuleParamInt>("loopcount", 1));
        addParam(std::make_shared<ModuleParamString>("filename", "probe"));
        auto node = boost::make_shared<qoData<CoreDouble>>(1);
        node->addChunks(1);
        node->chunks.back()->data.push_back(CoreDouble{10, 1.5});
        results_["/dev1001/demods/0/sample"] = node;
    }

    // Clears the finished flag and nothing else. The module then counts as running until a finish,
    // which is what makes the path test's node subscribe fail.
    void execute() override { setFinished(false); }
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override {
        return DAQBaseImpl::checkNewData(lastTimestamp, 0);
    }
    void setWaveProperties(DAQNodeTree& tree, const std::string& path,
                           const std::vector<qoWaveProperty>& properties) override {
        setWavePropertiesImpl(tree, path, properties);
    }
    // Posts a copy action that serveReadRequest in runOnce answers. The action holds the caller's
    // tree by reference, so it must not run after this call has returned.
    void readSpecifics(DAQNodeTree& tree) override {
        requestRead("probe", [&] { results_.copyFrom(tree); });
    }
    // One turn of the module thread. The finish request is served ahead of the failure check,
    // while reads and saves come after it: with failTurn set, the throw leaves the turn before
    // either is answered. The short sleep keeps the thread from spinning between requests.
    void runOnce() override {
        serveFinishRequest();
        if (failTurn) {
            BOOST_THROW_EXCEPTION(QOAPIException("probe failure"));
        }
        serveReadRequest([] {});
        serveSaveRequest(results_);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Sets the mark alone; results_ keeps its sample.
    void resetResults() { markHistoryCleared(); }

    // Atomic because the test thread sets it while the module thread reads it in each turn.
    std::atomic<bool> failTurn{false};

private:
    DAQNodeTree results_;
};

class ProbeHandle : public DAQBase {
public:
    // The base is initialised before the member, so it receives a copy of the pointer before the
    // move empties the argument. The second, typed pointer gives the tests access to what the
    // probe adds to the base class.
    explicit ProbeHandle(std::shared_ptr<ProbeModule> module) : DAQBase(module), module_(std::move(module)) {}
    ProbeModule& module() { return *module_; }

private:
    std::shared_ptr<ProbeModule> module_;
};

// Turns the outcome of a call into text that a table can compare: the message of a QOAPIException,
// or an empty string when nothing was thrown. Exceptions of other types are not caught and fail
// the calling test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOAPIException& error) {
        return error.getMessage();
    }
    return "";
}

TEST(DAQBaseImpl, PathsAddressTheModuleOnlyWhenTheyBeginWithItsName) {
    test::TempFolder folder;
    ProbeHandle handle(std::make_shared<ProbeModule>(ModuleFolders{folder.path().string(), ""}));
    // An empty failure text means the set must succeed. The rows share one handle and run in
    // order, so their effects add up: start becomes 2.0 in the first row and the refused sets
    // after it leave it there, filename turns the number 2.5 into the text "2.5", and loopcount
    // keeps its default because infinity is refused.
    const struct {
        const char* path;
        std::function<void(DAQBase&, const std::string&)> action;
        const char* failure;
    } cases[] = {
        {"trigger/start", [](DAQBase& m, const std::string& p) { m.set(p, 2.0); }, ""},
        {"/trigger/start", [](DAQBase& m, const std::string& p) { m.set(p, 2.0); },
         "The path \"/trigger/start\" does not address the module \"trigger\""},
        {"trigger/nosuch", [](DAQBase& m, const std::string& p) { m.set(p, int64_t{1}); },
         "Path trigger/nosuch not found."},
        {"trigger/start", [](DAQBase& m, const std::string& p) { m.set(p, std::string("x")); },
         "Path trigger/start is not a string parameter."},
        {"trigger/filename", [](DAQBase& m, const std::string& p) { m.set(p, 2.5); }, ""},
        {"trigger/start", [](DAQBase& m, const std::string& p) { m.set(p, std::nan("")); },
         "The value of trigger/start must be a finite number."},
        {"trigger/loopcount",
         [](DAQBase& m, const std::string& p) { m.set(p, -std::numeric_limits<double>::infinity()); },
         "The value of trigger/loopcount must be a finite number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failureOf([&] { c.action(handle, c.path); }), c.failure);
    }
    DAQNodeTree tree;
    // The keys that come back have lost the module's name: trigger/start is found as /start.
    handle.get("trigger/*", tree);
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_EQ(static_cast<qoData<std::string>&>(*tree["/filename"]).getLastValue(), "2.5");
    EXPECT_EQ(static_cast<qoData<CoreDouble>&>(*tree["/start"]).getLastValue().value, 2.0);
    EXPECT_EQ(static_cast<qoData<CoreInteger>&>(*tree["/loopcount"]).getLastValue().value, 1);
    // The tree still holds three nodes from the get above, so this shows that a get without a
    // match clears it. Unlike a set of the same path, it raises nothing.
    handle.get("trigger/nosuch", tree);
    EXPECT_TRUE(tree.empty());

    // A node path that merely holds the module's name is a node path: refused while measuring.
    handle.execute();
    EXPECT_EQ(failureOf([&] { handle.subscribe("/dev1001/demods/0/trigger"); }),
              "Subscribing during a running recording is not supported.");
    // The module is still running here, so the refusal above depends on the path as well as on the
    // state: its own parameters can be subscribed at any time.
    EXPECT_EQ(failureOf([&] { handle.subscribe("trigger/start"); }), "");
}

TEST(DAQBaseImpl, HandOversOfAnEndedModuleThreadAreNotWaitedFor) {
    test::TempFolder folder;
    auto module = std::make_shared<ProbeModule>(ModuleFolders{folder.path().string(), "session"});
    ProbeHandle handle(module);
    handle.start();
    DAQNodeTree tree;
    // With the thread alive, the read waits for a turn and returns the sample. This is the
    // counterpart to the read after the thread has ended.
    handle.read(tree, true);
    EXPECT_EQ((tree.find("/dev1001/demods/0/sample") != tree.end() ? 1u : 0u), 1u);
    handle.execute();
    handle.finish();
    EXPECT_TRUE(handle.finished());

    // The next turn throws and ends the module thread. Without the wait, the calls below could
    // still meet a living thread and would prove nothing.
    module->failTurn = true;
    ASSERT_TRUE(eventually([&] { return handle.isFinished(); }));
    // Clears the finished flag again, so finish() below meets a module that counts as running but
    // has no thread left to answer it.
    handle.execute();
    const auto before = std::chrono::steady_clock::now();
    DAQNodeTree afterEnd;
    // The two calls end differently: the read returns quietly without the sample, while finish()
    // raises.
    handle.read(afterEnd, true);
    EXPECT_THROW(handle.finish(), QOAPIException);
    // The old wait sat out 8 s for each; the figure itself is measured in the module benchmark.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    EXPECT_EQ((afterEnd.find("/dev1001/demods/0/sample") != afterEnd.end() ? 1u : 0u), 0u);
    // Nothing was handed over: an empty file is no success.
    EXPECT_EQ(failureOf([&] { handle.save("lost", FileFormatProperties{0, ";", "", ""}); }),
              "There are no results to save.");
    // The refused save must not leave its numbered folder behind; _000 is the suffix that the
    // first save of a name receives.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "session" / "lost_000"));
}

// A module whose sets wait for its thread's take-over, as the sweep module's do; the test holds the
// take-overs back at will.
class HandshakeModule : public ProbeModule {
public:
    // level_ is initialised after the base constructor but before this body, so it can be added
    // here and not any earlier.
    explicit HandshakeModule(const ModuleFolders& folders) : ProbeModule(folders) {
        addParam(level_);
        useSettingsHandshake();
    }

    // Settings are taken before the base turn. While the take-over is held back the base turn
    // still runs, so the thread stays alive and goes on serving reads and saves; only the sets are
    // left waiting.
    void runOnce() override {
        if (!holdTakeOver) {
            // Copies the value on the module thread, so takenLevel shows what that thread has
            // taken and not merely what was set.
            takeSettings([this] { takenLevel = level_->getValue(); });
        }
        ProbeModule::runOnce();
    }

    std::atomic<bool> holdTakeOver{false};
    std::atomic<double> takenLevel{0.0};

private:
    const std::shared_ptr<ModuleParamDouble> level_ = std::make_shared<ModuleParamDouble>("level", 0.0);
};

// The sets made before the thread runs are taken over without anyone waiting. That take-over must not
// answer a later set, or every set after it returns before its own value reached the module thread.
TEST(DAQBaseImpl, ASetReturnsOnlyOnceTheModuleThreadTookItsOwnValue) {
    test::TempFolder folder;
    auto module = std::make_shared<HandshakeModule>(ModuleFolders{folder.path().string(), ""});
    ProbeHandle handle(module);
    handle.set("trigger/level", 2.0);
    handle.start();
    // The early take-over has to be over before the hold begins, as it is the one that must not
    // answer the next set.
    ASSERT_TRUE(eventually([&] { return module->takenLevel == 2.0; }));

    module->holdTakeOver = true;
    // Reads takenLevel directly after the set returns, which captures what the module thread held
    // at that moment: 3.0 if the set waited for its own take-over, 2.0 if it came back early.
    auto set = std::async(std::launch::async, [&] {
        handle.set("trigger/level", 3.0);
        return module->takenLevel.load();
    });
    // An EXPECT and not an ASSERT, because the hold must be released even when this check fails.
    // Leaving the test here would destroy the future, and its destructor waits for a set whose
    // take-over is still held back.
    EXPECT_EQ(set.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the set returned while its take-over was held back";
    module->holdTakeOver = false;
    EXPECT_EQ(set.get(), 3.0);
}

TEST(DAQBaseImpl, SaveWritesACopyOfTheResultsAndRaisesWhatFails) {
    test::TempFolder folder;
    auto module = std::make_shared<ProbeModule>(ModuleFolders{folder.path().string(), "session"});
    ProbeHandle handle(module);
    handle.start();
    // The same name is saved twice on purpose: the second save gets the next number, _001, and
    // does not overwrite _000. The "<", the comma, the spaces and the degree sign all stay in the
    // folder name.
    handle.save("b<c, 25 °C", FileFormatProperties{1, ";", "", ""});
    handle.save("b<c, 25 °C", FileFormatProperties{1, ";", "", ""});
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "session" / "b<c, 25 °C_000"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "session" / "b<c, 25 °C_001"));
    // A name that is not one plain name is refused, never rewritten into another.
    EXPECT_EQ(failureOf([&] {
                  handle.save("a/b<c", FileFormatProperties{1, ";", "", ""});
              }),
              "The file name \"a/b<c\" may not hold \"/\" or \"\\\": it names one file in its folder.");
    // Only the two folders from the first saves may exist, so the refused name created nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "session"),
                            std::filesystem::directory_iterator()),
              2);
    EXPECT_EQ(failureOf([&] {
                  handle.save("x", FileFormatProperties{7, ";", "", ""});
              }),
              "Invalid file format number: 7");

    // A save folder that cannot be made is the caller's error, not a log line (a file stands in its way,
    // which stops root as well as anyone).
    test::TempFolder blocked;
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // module starts.
    std::ofstream(blocked.path() / "session") << "not a folder";
    ProbeHandle other(std::make_shared<ProbeModule>(ModuleFolders{blocked.path().string(), "session"}));
    other.start();
    EXPECT_THROW(other.save("y", FileFormatProperties{0, ";", "", ""}), QOException);
}

// The look without the lock answers as the full look would: each road that changes the answer moves the
// event count, and a read clears what it reported.
TEST(DAQBaseImpl, ParameterChangesAreReportedOnceAlsoAfterQuietLooks) {
    test::TempFolder folder;
    ProbeHandle handle(std::make_shared<ProbeModule>(ModuleFolders{folder.path().string(), ""}));
    ProbeModule& module = handle.module();
    DAQNodeTree parameters;
    // checkNewData takes the stamp by reference, and it is kept across the steps so that each look
    // continues from the one before.
    uint64_t stamp = 0;
    const auto newData = [&] { return module.checkNewData(stamp).first; };
    // Each step runs its action and then looks once, starting from the state the previous step
    // left, so the order matters. A look does not clear a change; only a read does, which is why
    // the set of 2.0 is reported twice before the read takes it. Setting 2.0 again changes nothing
    // and stays quiet.
    const struct {
        const char* step;
        std::function<void()> action;
        bool reported;
    } steps[] = {
        {"the first look finds the values new", [] {}, true},
        {"a read takes them", [&] { module.read(parameters, true); }, false},
        {"a second quiet look", [] {}, false},
        {"a set after quiet looks", [&] { handle.set("trigger/start", 2.0); }, true},
        {"the look before the read still reports it", [] {}, true},
        {"the read takes it", [&] { module.read(parameters, true); }, false},
        {"a set of the same value", [&] { handle.set("trigger/start", 2.0); }, false},
        {"a change of an unsubscribed value",
         [&] {
             handle.unsubscribe("trigger/loopcount");
             handle.set("trigger/loopcount", int64_t{5});
         },
         false},
        {"its subscribe reports it", [&] { handle.subscribe("trigger/loopcount"); }, true},
        {"read", [&] { module.read(parameters, true); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.action();
        EXPECT_EQ(newData(), step.reported);
    }
    // The 5 was set while loopcount was unsubscribed, and it still arrives with the first read
    // after the subscribe.
    EXPECT_EQ(static_cast<qoData<CoreInteger>&>(*parameters["/loopcount"]).getLastValue().value, 5);
}

TEST(DAQBaseImpl, HistoryAndResetMarks) {
    DAQNodeTree tree;
    auto node = boost::make_shared<qoData<CoreDouble>>(1);
    node->addChunks(3);
    tree["/a"] = node;
    test::TempFolder folder;
    // Brings updateHistory into public reach; it is called without an object, so no module is
    // needed for this part.
    struct Access : ProbeModule {
        using ProbeModule::ProbeModule;
        using ProbeModule::updateHistory;
    };
    // The history gets as many chunks as the node in the tree, here three, but only the last one
    // receives an entry. The first stays empty, and the last holds the single entry with id 77.
    Access::updateHistory(tree, 77);
    auto& history = static_cast<qoData<qoWaveProperty>&>(*tree["/history"]);
    ASSERT_EQ(history.chunkCount(), 3u);
    EXPECT_TRUE(history.chunks.front()->data.empty());
    ASSERT_EQ(history.chunks.back()->data.size(), 1u);
    EXPECT_EQ(history.chunks.back()->data.back().id, 77u);

    ProbeHandle handle(std::make_shared<ProbeModule>(ModuleFolders{folder.path().string(), ""}));
    ProbeModule& module = handle.module();
    DAQNodeTree parameters;
    // No thread was started, so this read yields the three parameters and no sample. It also takes
    // the initial values, without which the look below would report them.
    module.read(parameters, true);
    EXPECT_EQ(parameters.size(), 3u);
    uint64_t stamp = 50;
    EXPECT_EQ(module.checkNewData(stamp), std::make_pair(false, false));
    // A reset shows in both halves of the pair and is used up by one look: the next is quiet
    // although nothing was read in between, whereas a parameter change stays reported until a
    // read.
    module.resetResults();
    EXPECT_EQ(module.checkNewData(stamp), std::make_pair(true, true));
    EXPECT_EQ(module.checkNewData(stamp), std::make_pair(false, false));
}

}  // namespace
}  // namespace kelvor
