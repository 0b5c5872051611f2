#include "UiTestSession.hpp"
#include "base/LogCapture.hpp"
#include "model/ModuleParameters.hpp"
#include "node/Data.hpp"
#include "node/Samples.hpp"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace kelvor::test {
namespace {

constexpr const char* kModulePath = "/module/tab1/sweep";

using Value = std::variant<int64_t, double, std::string>;

qoNodePtr moduleNode(const Value& value, uint64_t stamp) {
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        return qoNodePtr(new qoData<CoreInteger>(1, CoreInteger{stamp, *integer}));
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{stamp, *number}));
    }
    return qoNodePtr(new qoData<std::string>(1, std::get<std::string>(value)));
}

// A module whose parameters live in a map; the test moves its values and says which changed.
class FakeModule : public ModuleParameters {
public:
    void set(const std::string& path, const std::string& value) override { record(path, value); }
    void set(const std::string& path, double value) override { record(path, value); }
    void set(const std::string& path, int64_t value) override { record(path, value); }
    void get(const std::string& path, DAQNodeTree& tree) override {
        if (const auto found = values.find(removeModulePath(path)); found != values.end()) {
            tree[found->first] = moduleNode(found->second, stamp);
        }
    }
    void read(std::vector<std::string>& changedPaths) override {
        for (const auto& [key, value] : values) {
            results[key] = moduleNode(value, stamp);
        }
        changedPaths.insert(changedPaths.end(), reported.begin(), reported.end());
        reported.clear();
    }
    DAQNodeTree& getNodeTree() override { return results; }
    std::string removeModulePath(const std::string& path) const override {
        return path.substr(std::string(kModulePath).size());
    }

    std::map<std::string, Value> values;
    std::vector<std::string> writes;
    std::vector<std::string> reported;
    uint64_t stamp = 1;
    DAQNodeTree results;

private:
    void record(const std::string& path, const Value& value) {
        writes.push_back(path);
        values[removeModulePath(path)] = value;
    }
};

class FakeDirectory : public ModuleDirectory {
public:
    std::shared_ptr<ModuleParameters> findModule(const std::string& modulePath) const override {
        const auto found = modules.find(modulePath);
        return found == modules.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<ModuleParameters>> runningModules() override {
        std::vector<std::shared_ptr<ModuleParameters>> running;
        for (const auto& [path, module] : modules) {
            running.push_back(module);
        }
        return running;
    }

    std::map<std::string, std::shared_ptr<FakeModule>> modules;
};

class Counter : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    void handleChange(const std::string& path) override { seen.push_back(page().paths.getString(path)); }
    std::vector<std::string> seen;
};

class ModuleSubscriptionTest : public testing::Test {
protected:
    ModuleSubscriptionTest() {
        module->values = {{"/start", int64_t{0}}, {"/gain", 2.5}, {"/name", std::string("first")}};
    }

    std::shared_ptr<Counter> subscribe(const std::string& parameter, const std::string& typeName) {
        auto counter = std::make_shared<Counter>(context.page, typeName);
        counter->addPath(kModulePath + parameter);
        counter->subscribe();
        return counter;
    }
    void pass() { table.update(tree); }

    FakeDirectory directory;
    UiTestSession session{nullptr, &directory};
    HTMLPathSubscriptionImpl& table = session.subscription;
    SessionContext& context = session.context;
    DAQNodeTree& tree = session.tree;
    std::shared_ptr<FakeModule> module = std::make_shared<FakeModule>();
};

TEST_F(ModuleSubscriptionTest, ParametersOfAModuleRegisteredLaterCanBeSubscribed) {
    LogCapture log(logging::warning);
    const auto early = subscribe("/start", "int");
    EXPECT_FALSE(early->isSubscribed());
    EXPECT_EQ(log.records(),
              std::vector<std::string>{
                  "[error] Module with module path '/module/tab1/sweep' is not yet registered."});

    directory.modules[kModulePath] = module;
    early->subscribe();
    EXPECT_TRUE(early->isSubscribed());
    pass();
    EXPECT_EQ(early->seen, std::vector<std::string>{"0"}) << "a new handler tells once";
}

TEST_F(ModuleSubscriptionTest, KindsFollowTheTypeNameAndWritesReachTheModuleAtOnce) {
    directory.modules[kModulePath] = module;
    const auto gain = subscribe("/gain", "double");
    const auto start = subscribe("/start", "bool");
    const auto name = subscribe("/name", "none");
    // An initial value only seeds the handler: the module's own value wins, and nothing is written.
    table.init(std::string(kModulePath) + "/gain", 7.0);
    table.init(std::string(kModulePath) + "/name", std::string("seed"));
    EXPECT_TRUE(module->writes.empty());
    EXPECT_EQ(table.getDouble(std::string(kModulePath) + "/gain"), 2.5);
    EXPECT_EQ(table.getString(std::string(kModulePath) + "/name"), "first");
    pass();

    table.set(std::string(kModulePath) + "/start", 1.9);
    table.set(std::string(kModulePath) + "/name", std::string("second"));
    EXPECT_EQ(module->writes,
              (std::vector<std::string>{"/module/tab1/sweep/start", "/module/tab1/sweep/name"}));
    EXPECT_EQ(std::get<int64_t>(module->values["/start"]), 1) << "an int handler truncates";
    EXPECT_EQ(std::get<std::string>(module->values["/name"]), "second");
    gain->seen.clear();
    start->seen.clear();
    name->seen.clear();
    pass();
    EXPECT_TRUE(gain->seen.empty());
    EXPECT_EQ(start->seen, std::vector<std::string>{"1"});
    EXPECT_EQ(name->seen, std::vector<std::string>{"second"});
}

TEST_F(ModuleSubscriptionTest, ModuleChangesAreToldInTheSamePass) {
    directory.modules[kModulePath] = module;
    const auto gain = subscribe("/gain", "double");
    pass();
    gain->seen.clear();

    // A change of the module's own: its read reports the path.
    module->values["/gain"] = 4.0;
    pass();
    EXPECT_TRUE(gain->seen.empty()) << "not reported, not told";
    module->reported = {std::string(kModulePath) + "/gain", std::string(kModulePath) + "/unknown"};
    pass();
    EXPECT_EQ(gain->seen, std::vector<std::string>{"4"});
    pass();
    EXPECT_EQ(gain->seen.size(), 1u) << "nothing new";

    // The handler keeps its module after the module left the directory.
    directory.modules.clear();
    table.set(std::string(kModulePath) + "/gain", 5.0);
    EXPECT_EQ(std::get<double>(module->values["/gain"]), 5.0);
}

}  // namespace
}  // namespace kelvor::test
