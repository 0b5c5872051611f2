/*
 * Checks how a module parameter converts what it is given, decides whether that counts as a
 * change, and passes changes on to tree reads and to a callback. No server or module is involved:
 * each test sets values directly on a parameter and reads them back through its getter or a
 * DAQNodeTree. Delivery to a tree needs a subscription first, and a delivering read clears the
 * changed mark, so tests that look at the mark subscribe and read once before they change
 * anything. Paths in trees and callbacks carry a leading slash that the constructor's name lacks.
 */
#include "module/ModuleParam.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The name must be in the tree and hold integers: neither the lookup nor the cast is checked. The
// node's chunk timestamp comes back through stamp.
int64_t readInteger(const DAQNodeTree& tree, const std::string& name, uint64_t& stamp) {
    const auto& node = static_cast<const qoData<CoreInteger>&>(*tree.find(name)->second);
    stamp = node.getLastChunkTimestamp();
    return node.getLastValue().value;
}

TEST(ModuleParam, ASubscribedChangeIsReadOnceWithTheReadNumber) {
    ModuleParamInt parameter("loops", 5);
    parameter.subscribe();
    DAQNodeTree first, second, third;
    parameter.writeToTree(first);
    parameter.writeToTree(second);
    // The second read found nothing new, so only this set gives the third read something to
    // deliver.
    parameter.set(int64_t{7});
    parameter.writeToTree(third);
    uint64_t stamp = 0;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(readInteger(first, "/loops", stamp), 5);
    EXPECT_EQ(stamp, 1u);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(readInteger(third, "/loops", stamp), 7);
    // The stamp counts reads, not deliveries: the empty second read used up number 2.
    EXPECT_EQ(stamp, 3u);

    // Without a subscription a read delivers nothing and leaves the change pending.
    ModuleParamInt unsubscribed("quiet", 1);
    DAQNodeTree never;
    unsubscribed.set(int64_t{2});
    unsubscribed.writeToTree(never);
    EXPECT_TRUE(never.empty());
    EXPECT_TRUE(unsubscribed.changedSinceRead());
}

TEST(ModuleParam, SettersConvertAndReportOnlyRealChanges) {
    // Each case starts from a parameter that was read once, so it counts as unchanged.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ModuleParamBase>()> make;
        std::function<void(ModuleParamBase&)> change;
        bool changed;
        // Checked for unchanged cases too, because a value too close to count as a change is still
        // stored: 1.0 + 1e-13 replaces 1.0 without setting the mark.
        std::function<bool(const ModuleParamBase&)> holds;
    };
    // The casts are unchecked, so a case must pair each reader with the parameter type its make
    // builds.
    const auto asInt = [](const ModuleParamBase& p) {
        return static_cast<const ModuleParamInt&>(p).getValue();
    };
    const auto asDouble = [](const ModuleParamBase& p) {
        return static_cast<const ModuleParamDouble&>(p).getValue();
    };
    const auto asText = [](const ModuleParamBase& p) {
        return static_cast<const ModuleParamString&>(p).getValue();
    };
    const auto integer = [](int64_t v) { return [v] { return std::make_shared<ModuleParamInt>("p", v); }; };
    const auto number = [](double v) { return [v] { return std::make_shared<ModuleParamDouble>("p", v); }; };
    const auto text = [] { return std::make_shared<ModuleParamString>("p", "x"); };
    // A number is converted before it is compared: -0.5 becomes 0, equals the held 0 and is no
    // change, while 2.9 becomes 2 and is one. For doubles the tolerance is relative and lies
    // between 1e-13 and 1e-11.
    const Case cases[] = {
        {"same integer", integer(5), [](auto& p) { p.set(int64_t{5}); }, false,
         [&](auto& p) { return asInt(p) == 5; }},
        {"2.9 truncates", integer(0), [](auto& p) { p.set(2.9); }, true,
         [&](auto& p) { return asInt(p) == 2; }},
        {"-0.5 truncates to 0", integer(0), [](auto& p) { p.set(-0.5); }, false,
         [&](auto& p) { return asInt(p) == 0; }},
        {"NaN is the smallest integer", integer(0), [](auto& p) { p.set(kNaN); }, true,
         [&](auto& p) { return asInt(p) == std::numeric_limits<int64_t>::min(); }},
        {"1e-13 relative is no change", number(1.0), [](auto& p) { p.set(1.0 + 1e-13); }, false,
         [&](auto& p) { return asDouble(p) == 1.0 + 1e-13; }},
        {"1e-11 relative is a change", number(1.0), [](auto& p) { p.set(1.0 + 1e-11); }, true,
         [&](auto& p) { return asDouble(p) == 1.0 + 1e-11; }},
        {"NaN to NaN", number(kNaN), [](auto& p) { p.set(kNaN); }, false,
         [&](auto& p) { return std::isnan(asDouble(p)); }},
        {"NaN to 0", number(kNaN), [](auto& p) { p.set(0.0); }, true,
         [&](auto& p) { return asDouble(p) == 0.0; }},
        {"infinities of both signs are equal", number(INFINITY), [](auto& p) { p.set(-INFINITY); }, false,
         [&](auto& p) { return asDouble(p) == -INFINITY; }},
        {"-1 as text", text, [](auto& p) { p.set(int64_t{-1}); }, true,
         [&](auto& p) { return asText(p) == "-1"; }},
        {"0.1 as text", text, [](auto& p) { p.set(0.1); }, true, [&](auto& p) { return asText(p) == "0.1"; }},
        {"six digits as text", text, [](auto& p) { p.set(1234567.0); }, true,
         [&](auto& p) { return asText(p) == "1.23457e+06"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parameter = c.make();
        // The read clears the mark only for a subscribed parameter; otherwise the assertion below
        // would stop the test.
        parameter->subscribe();
        DAQNodeTree tree;
        parameter->writeToTree(tree);
        ASSERT_FALSE(parameter->changedSinceRead());
        c.change(*parameter);
        EXPECT_EQ(parameter->changedSinceRead(), c.changed);
        EXPECT_TRUE(c.holds(*parameter));
    }
}

// Records each call with the value the parameter held at that moment.
struct ChangeWatcher : CallbackOwner {
    // One entry per call, as path=value, for example "/loops=7".
    std::vector<std::string> calls;
};

TEST(ModuleParam, TheChangeCallbackHearsEachRealChangeByName) {
    // Each case sets the value it holds, a change too small to count, then a real change; the callback
    // records the name and the value the parameter holds while it runs.
    struct Case {
        const char* name;
        std::shared_ptr<ModuleParamBase> parameter;
        std::function<void(ModuleParamBase&)> sameThenSmallThenReal;
        std::function<std::string(const ModuleParamBase&)> held;
        std::string expected;
    };
    // Default stream precision is six digits, so a held 1.0 + 1e-13 prints as 1.
    const auto streamed = [](auto value) {
        std::ostringstream text;
        text << value;
        return text.str();
    };
    // The expected text shows when the callback runs: the integer and the string already hold the
    // new value, the double still the old one, hence "/start=1" for a set to 2.0. The small
    // changes are 5.4, which truncates to the held 5, and the integer 7, which converts to the
    // held "7".
    const Case cases[] = {
        {"integer: after it stores", std::make_shared<ModuleParamInt>("loops", 5),
         [](auto& p) {
             p.set(int64_t{5});
             p.set(5.4);
             p.set(int64_t{7});
         },
         [&](auto& p) { return streamed(static_cast<const ModuleParamInt&>(p).getValue()); }, "/loops=7"},
        {"double: before it stores", std::make_shared<ModuleParamDouble>("start", 1.0),
         [](auto& p) {
             p.set(1.0);
             p.set(1.0 + 1e-13);
             p.set(2.0);
         },
         [&](auto& p) { return streamed(static_cast<const ModuleParamDouble&>(p).getValue()); }, "/start=1"},
        {"string: after it stores", std::make_shared<ModuleParamString>("directory", "7"),
         [](auto& p) {
             auto& text = static_cast<ModuleParamString&>(p);
             text.setString("7");
             text.set(int64_t{7});
             text.setString("b");
         },
         [](auto& p) { return static_cast<const ModuleParamString&>(p).getValue(); }, "/directory=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto watcher = std::make_shared<ChangeWatcher>();
        ModuleParamBase& parameter = *c.parameter;
        // The lambda takes a raw pointer because a captured shared_ptr would keep the owner alive
        // from inside its own callback.
        parameter.setChangeCallback(OwnedCallback{[&, raw = watcher.get()](const std::string& path) {
                                                      raw->calls.push_back(path + "=" + c.held(parameter));
                                                  },
                                                  watcher});
        c.sameThenSmallThenReal(parameter);
        // Comparing the whole list also proves that the first two sets made no call.
        EXPECT_EQ(watcher->calls, std::vector<std::string>{c.expected});
    }
}

TEST(ModuleParam, AChangeCallbackWhoseOwnerIsGoneIsSkippedAndTheChangeKept) {
    ModuleParamInt parameter("loops", 5);
    bool called = false;
    auto owner = std::make_shared<ChangeWatcher>();
    parameter.setChangeCallback(OwnedCallback{[&called](const std::string&) { called = true; }, owner});
    // Drops the last strong reference, which works only because the parameter does not keep the
    // owner alive.
    owner.reset();
    parameter.subscribe();
    DAQNodeTree read;
    // Clears the mark, so the one checked at the end can come only from the set to 6.
    parameter.writeToTree(read);
    EXPECT_NO_THROW(parameter.set(int64_t{6}));
    EXPECT_FALSE(called);
    EXPECT_EQ(parameter.getValue(), 6);
    EXPECT_TRUE(parameter.changedSinceRead());
}

}  // namespace
}  // namespace kelvor
