/*
 * Checks how page subscriptions bind to module parameters and carry values both ways. The fixture
 * holds one module with three parameters, which a test enters into the directory when it wants it
 * found; counters or edit fields then subscribe, and each update pass delivers what changed.
 * Writes through the table reach the module immediately, whereas the module's own changes,
 * corrections and reasons are picked up by a pass. Expectations therefore depend on where the
 * passes stand between the steps.
 */
#include "ControlTestSupport.hpp"
#include "ModuleFakes.hpp"
#include "UiTestSession.hpp"
#include "base/LogCapture.hpp"
#include "ui/HTMLObjectEdit.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

constexpr const char* kModulePath = "/module/tab1/sweep";

// Keeps one entry per notification, so the tests can check both the value delivered and how often
// it was told.
class Counter : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    // Reads the value back as text at the moment of the call, whatever the parameter's kind: a
    // double 4.0 is recorded as "4".
    void handleChange(const std::string& path) override { seen.push_back(page().paths.getString(path)); }
    std::vector<std::string> seen;
};

class ModuleSubscriptionTest : public testing::Test {
protected:
    // The module is declared last but already exists when this body runs, since members are
    // initialised before it.
    ModuleSubscriptionTest() {
        module->values = {{"/start", int64_t{0}}, {"/gain", 2.5}, {"/name", std::string("first")}};
    }

    // Does not check that the subscription succeeded, because the first test needs a counter whose
    // module cannot be found yet.
    std::shared_ptr<Counter> subscribe(const std::string& parameter, const std::string& typeName) {
        auto counter = std::make_shared<Counter>(context.page, typeName);
        counter->addPath(kModulePath + parameter);
        counter->subscribe();
        return counter;
    }
    void pass() { table.update(tree); }

    // Declaration order matters: the session takes the directory's address, and the three
    // references below it point into the session.
    FakeDirectory directory;
    UiTestSession session{nullptr, &directory};
    HTMLPathSubscriptionImpl& table = session.subscription;
    SessionContext& context = session.context;
    DAQNodeTree& tree = session.tree;
    std::shared_ptr<FakeModule> module = std::make_shared<FakeModule>(kModulePath);
};

// A failed subscription is not final: the same subscriber can try again once the module is in the
// directory.
TEST_F(ModuleSubscriptionTest, ParametersOfAModuleRegisteredLaterCanBeSubscribed) {
    LogCapture log(logging::warning);
    const auto early = subscribe("/start", "int");
    EXPECT_FALSE(early->isSubscribed());
    EXPECT_EQ(log.records(),
              std::vector<std::string>{
                  "[error] Module with module path '/module/tab1/sweep' is not yet registered."});

    // Only now can the path be resolved. The second attempt uses the path the counter already
    // holds, and the next pass delivers the current value 0.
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
    // Same check for text: "seed" must not replace "first".
    table.init(std::string(kModulePath) + "/name", std::string("seed"));
    EXPECT_TRUE(module->writes.empty());
    EXPECT_EQ(table.getDouble(std::string(kModulePath) + "/gain"), 2.5);
    EXPECT_EQ(table.getString(std::string(kModulePath) + "/name"), "first");
    // What a handler holds is the module's own value from the start, before any pass.
    EXPECT_TRUE(table.isReported(std::string(kModulePath) + "/gain"));
    pass();

    // The parameter was subscribed as "bool" but is kept as an integer, so 1.9 arrives in the
    // module as int64_t 1.
    table.set(std::string(kModulePath) + "/start", 1.9);
    table.set(std::string(kModulePath) + "/name", std::string("second"));
    // Checked before the next pass, which shows that set itself calls the module. The log holds
    // full paths in the order of the writes.
    EXPECT_EQ(module->writes,
              (std::vector<std::string>{"/module/tab1/sweep/start", "/module/tab1/sweep/name"}));
    EXPECT_EQ(std::get<int64_t>(module->values["/start"]), 1) << "an int handler truncates";
    EXPECT_EQ(std::get<std::string>(module->values["/name"]), "second");
    // Drops the notifications of the first pass, so that what follows comes from the two writes
    // alone.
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
    // The value has moved but its path is not in reported, so the subscriber hears nothing from
    // this pass.
    pass();
    EXPECT_TRUE(gain->seen.empty()) << "not reported, not told";
    // The second path has no subscriber and no value; it must not disturb the delivery of the
    // first.
    module->reported = {std::string(kModulePath) + "/gain", std::string(kModulePath) + "/unknown"};
    pass();
    EXPECT_EQ(gain->seen, std::vector<std::string>{"4"});
    pass();
    EXPECT_EQ(gain->seen.size(), 1u) << "nothing new";

    // The handler keeps its module after the module left the directory.
    directory.modules.clear();
    // The directory is empty by now, so this write can only arrive through the module the handler
    // holds.
    table.set(std::string(kModulePath) + "/gain", 5.0);
    EXPECT_EQ(std::get<double>(module->values["/gain"]), 5.0);
}

TEST_F(ModuleSubscriptionTest, ACorrectionIsShownBesideTheFieldsOfItsValueElseAsAMessage) {
    directory.modules[kModulePath] = module;
    const auto parent = std::make_shared<TestParent>(context.page);
    const auto field = std::make_shared<impl::HTMLObjectEditModule>("ed", "int", "page", context.page);
    field->init();
    // This field makes "/start" a shown parameter; "/name" has no field, which decides below where
    // each reason goes.
    parent->addChild(field, {kModulePath + std::string("/start")});
    pass();
    // Takes the first rendering out of the way, so the next one holds just the corrected value and
    // its reason.
    renderStep(*field);

    // The module wrote its corrected value back and says why; the value comes first, then the reason.
    module->values["/start"] = int64_t{4};
    module->reported = {std::string(kModulePath) + "/start"};
    module->corrections = {{std::string(kModulePath) + "/start", "Start -3 is below 4; using 4."},
                           {std::string(kModulePath) + "/name", "Name <x> refused."}};
    pass();
    const std::string rendered = renderStep(*field);
    EXPECT_NE(rendered.find("<data childid=\"ed\" type=\"int\">4</data>"), std::string::npos) << rendered;
    EXPECT_NE(rendered.find("<data childid=\"ed\" type=\"corrected\">Start -3 is below 4; using 4.</data>"),
              std::string::npos)
        << rendered;
    // Both fragments address the same child "ed", so their order is the order in which the browser
    // applies them.
    EXPECT_LT(rendered.find("type=\"int\""), rendered.find("type=\"corrected\""));
    EXPECT_EQ(session.userMessages, std::vector<std::string>{"Name <x> refused."}) << "no field shows the name";

    // Told once: the next render carries no reason.
    pass();
    // The corrections were handed over by the earlier pass, which left the module's list empty.
    EXPECT_EQ(renderStep(*field).find("corrected"), std::string::npos);
}

TEST_F(ModuleSubscriptionTest, AValueTheModuleRefusesIsToldBesideItsFieldAndTheFieldShowsTheKeptValue) {
    directory.modules[kModulePath] = module;
    const auto parent = std::make_shared<TestParent>(context.page);
    const auto field = std::make_shared<impl::HTMLObjectEditModule>("ed", "double", "page", context.page);
    field->init();
    parent->addChild(field, {kModulePath + std::string("/gain")});
    const auto name = subscribe("/name", "string");
    pass();
    renderStep(*field);
    // Refusals are keyed by the short path, and are set after the first pass so that the fields
    // start from accepted values.
    module->refusals = {{"/gain", "The module refused the new value of sweep/gain: it is read-only."},
                        {"/name", "The module refused the new value of sweep/name: no."}};

    // The module answers with its refusal text and keeps 2.5. The field is rendered with 2.5
    // again, so the refused 9.0 does not stay on the page.
    table.set(std::string(kModulePath) + "/gain", 9.0);
    pass();
    const std::string rendered = renderStep(*field);
    EXPECT_NE(rendered.find("<data childid=\"ed\" type=\"double\">2.5</data>"), std::string::npos) << rendered;
    EXPECT_NE(rendered.find("type=\"corrected\">The module refused the new value of sweep/gain: it is read-only.</data>"),
              std::string::npos)
        << rendered;
    EXPECT_EQ(table.getDouble(std::string(kModulePath) + "/gain"), 2.5);

    // No control of the page shows the name: the message line says it.
    table.set(std::string(kModulePath) + "/name", std::string("second"));
    // No pass has run since the write: the message is given by set itself.
    EXPECT_EQ(session.userMessages, std::vector<std::string>{"The module refused the new value of sweep/name: no."});
    EXPECT_EQ(table.getString(std::string(kModulePath) + "/name"), "first");
}

}  // namespace
}  // namespace kelvor::test
