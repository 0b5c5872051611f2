/*
 * Checks how a local parameter, the session's path table and the owner's callbacks act together. A
 * write through the parameter or the table marks the path, and the callback runs only in an update
 * pass, so a typical test registers, runs one pass to use up the call that registration causes,
 * writes, runs another pass and compares the recorded calls. Values entered by the page take a
 * path of their own: they unmute a parameter and hold against writes of the session until a pass
 * has told them. Small owners defined beside their tests add callbacks that write, throw or read a
 * second parameter.
 */
#include "UiTestSession.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kelvor::test {
namespace {

using IntOwner = RecordingOwner<LocalParameterInt>;
using DoubleOwner = RecordingOwner<LocalParameterDouble>;

class LocalParameterTest : public testing::Test {
protected:
    // Owners are created as shared pointers because registering a member callback on an owner
    // without one throws std::bad_weak_ptr, as the last test shows.
    template <class Owner>
    std::shared_ptr<Owner> makeOwner() {
        return std::make_shared<Owner>(session.context.page);
    }

    UiTestSession session;
};

TEST_F(LocalParameterTest, CallbacksAreDeferredToTheNextUpdatePass) {
    auto owner = makeOwner<IntOwner>();
    // Registration fills the empty slot, gives the path its initial value 4 and marks it, so the
    // first pass reports 4 although nobody has written since.
    owner->createLocalParameter(owner->parameter, "/local/tab", int64_t{4}, &IntOwner::onChangeValue);
    EXPECT_EQ(session.subscription.getInt("/local/tab"), 4);
    EXPECT_TRUE(owner->calls.empty()) << "registration must not call back at once";

    session.pass();
    EXPECT_EQ(owner->calls, (std::vector<IntOwner::Call>{{"/local/tab", 4}}));

    owner->parameter->set(7);
    EXPECT_EQ(owner->calls.size(), 1u) << "a write only marks the path";
    session.pass();
    // The second pass in a row must add nothing: the first one used up the mark, so one write
    // gives one call.
    session.pass();
    EXPECT_EQ(owner->calls, (std::vector<IntOwner::Call>{{"/local/tab", 4}, {"/local/tab", 7}}));
}

TEST_F(LocalParameterTest, MutedParameterStaysSilentUntilCodeWritesIt) {
    auto owner = makeOwner<IntOwner>();
    // Built by hand rather than by createLocalParameter so that it can start muted, which is what
    // the last argument asks for.
    owner->parameter = std::make_shared<LocalParameterInt>(session.context.page, 1, true);
    owner->addLocalParameter(owner->parameter, "/local/muted", &IntOwner::onChangeValue);
    session.pass();
    // This write goes through the table, not through the parameter, so it leaves the parameter
    // muted.
    session.subscription.set("/local/muted", int64_t{5});
    session.pass();
    EXPECT_TRUE(owner->calls.empty());
    EXPECT_EQ(owner->parameter->get(), 5) << "a muted parameter still stores the value";

    // setIfChanged unmutes even when it writes nothing.
    EXPECT_FALSE(owner->parameter->setIfChanged(5));
    // The same kind of table write as the 5 before, but now it is told. The 5 that arrived while
    // muted is not reported afterwards, so 6 is the only call.
    session.subscription.set("/local/muted", int64_t{6});
    session.pass();
    EXPECT_EQ(owner->calls, (std::vector<IntOwner::Call>{{"/local/muted", 6}}));
}

// A field whose instrument value has not come yet is muted; what the user types there is never dropped.
TEST_F(LocalParameterTest, AnEntryOfThePageUnmutesAndIsToldAsAnEntry) {
    struct EntryOwner : RecordingOwner<LocalParameterInt> {
        using RecordingOwner::RecordingOwner;
        // Asks isEntry() inside the callback, because the answer belongs to the change being told:
        // true for the typed 5, false for the 6 that the test sets afterwards.
        void onChangeEntry(const std::string& path) {
            onChangeValue(path);
            entries.push_back(parameter->isEntry());
        }
        std::vector<bool> entries;
    };
    auto owner = makeOwner<EntryOwner>();
    owner->parameter = std::make_shared<LocalParameterInt>(session.context.page, 1, true);
    owner->addLocalParameter(owner->parameter, "/local/muted", &EntryOwner::onChangeEntry);
    session.pass();
    // enter() takes the text as the page sends it; the integer parameter reads "5" as 5.
    session.subscription.enter("/local/muted", "5");
    session.pass();
    owner->parameter->set(6);
    session.pass();
    EXPECT_EQ(owner->calls, (std::vector<IntOwner::Call>{{"/local/muted", 5}, {"/local/muted", 6}}));
    EXPECT_EQ(owner->entries, (std::vector<bool>{true, false}));
}

// Two fields of one tab: the first one's callback writes the second (a switch that brings back a saved
// weight, a mirror that shows the instrument's late answer). Both entered in one batch, the pass tells the
// first before the second in path order.
struct CoupledOwner : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;
    // The way of writing is exchangeable, so one owner serves several tests. It must be filled
    // before the first pass, since that pass already calls this for the initial value and an empty
    // std::function throws.
    void onChangeSwitch(const std::string& /*path*/) { write(*weight); }
    // Records the value before limiting it, so a correction shows up as two calls: 500 is
    // recorded, set(100) marks the path again, and the following call records 100, which is not
    // above the limit and ends the chain.
    void onChangeWeight(const std::string& /*path*/) {
        told.push_back(weight->get());
        if (weight->get() > 100) {
            weight->set(100);
        }
    }
    std::shared_ptr<LocalParameterInt> onOff, weight;
    std::function<void(LocalParameterInt&)> write;
    std::vector<int64_t> told;
};

// Each way of writing tries to put 10 over a typed 16. The switch's callback runs first, while the
// 16 is still waiting to be told, so the write must lose: the weight is told 16 once and the table
// keeps 16.
TEST_F(LocalParameterTest, AnEntryOutlivesEveryWriteOfTheSessionBeforeThePassTellsIt) {
    const std::vector<std::pair<const char*, std::function<void(LocalParameterInt&, HTMLPathSubscription&)>>>
        writes = {
            {"set", [](LocalParameterInt& weight, HTMLPathSubscription&) { weight.set(10); }},
            {"setIfChanged", [](LocalParameterInt& weight, HTMLPathSubscription&) { weight.setIfChanged(10); }},
            {"the table's set", [](LocalParameterInt&, HTMLPathSubscription& paths) {
                 paths.set("/local/f/weight", int64_t{10});
             }},
            {"the table's setIfChanged", [](LocalParameterInt&, HTMLPathSubscription& paths) {
                 paths.setIfChanged("/local/f/weight", int64_t{10});
             }},
        };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        UiTestSession fresh;
        auto owner = std::make_shared<CoupledOwner>(fresh.context.page);
        // The lambda refers to this round's session, so it must not be used after the round. The
        // write function is copied into it because a structured binding cannot be captured by name
        // before C++20.
        owner->write = [&, write = write](LocalParameterInt& weight) { write(weight, fresh.subscription); };
        owner->createLocalParameter(owner->onOff, "/local/f/avg", int64_t{0}, &CoupledOwner::onChangeSwitch);
        owner->createLocalParameter(owner->weight, "/local/f/weight", int64_t{1}, &CoupledOwner::onChangeWeight);
        fresh.pass();
        // The first pass has already run the switch's callback for its initial 0, so whatever the
        // weight was told then is dropped before the real check.
        owner->told.clear();

        // "/local/f/avg" sorts before "/local/f/weight", which makes the switch's callback run
        // while the weight's entry is still untold.
        fresh.subscription.enter("/local/f/avg", "1");
        fresh.subscription.enter("/local/f/weight", "16");
        fresh.pass();
        EXPECT_EQ(owner->told, (std::vector<int64_t>{16}));
        EXPECT_EQ(fresh.subscription.getInt("/local/f/weight"), 16);

        // Told once, the entry is the parameter's value: a write of the session changes it again.
        fresh.subscription.enter("/local/f/avg", "0");
        fresh.pass();
        EXPECT_EQ(fresh.subscription.getInt("/local/f/weight"), 10);
        // By this pass at the latest the weight's callback has heard of the 10; exactly one call
        // for it may follow the 16.
        fresh.pass();
        EXPECT_EQ(owner->told, (std::vector<int64_t>{16, 10}));
    }
}

// Counterpart to the test above: an entry is shielded only until it is told, so the weight's own
// callback can already replace it. The recorded 1 is the initial value, then come the typed 500
// and the corrected 100.
TEST_F(LocalParameterTest, ACallbackPutsItsOwnEntryRight) {
    auto owner = makeOwner<CoupledOwner>();
    // The first pass calls the switch's callback, so a function that does nothing has to stand
    // here.
    owner->write = [](LocalParameterInt&) {};
    owner->createLocalParameter(owner->onOff, "/local/f/avg", int64_t{0}, &CoupledOwner::onChangeSwitch);
    owner->createLocalParameter(owner->weight, "/local/f/weight", int64_t{1}, &CoupledOwner::onChangeWeight);
    session.pass();
    session.subscription.enter("/local/f/weight", "500");
    session.pass();
    session.pass();
    EXPECT_EQ(session.subscription.getInt("/local/f/weight"), 100);
    EXPECT_EQ(owner->told, (std::vector<int64_t>{1, 500, 100}));
}

TEST_F(LocalParameterTest, SetIfChangedWritesOnlyChangedDoubles) {
    auto owner = makeOwner<DoubleOwner>();
    owner->createLocalParameter(owner->parameter, "/local/scale", 1.0, &DoubleOwner::onChangeValue);
    session.pass();
    owner->calls.clear();

    // Near 1.0 neighbouring doubles lie about 2e-16 apart, so 1e-13 is a real difference that
    // still counts as unchanged, while 1e-11 below counts as a change.
    EXPECT_FALSE(owner->parameter->setIfChanged(1.0 + 1e-13));
    session.pass();
    EXPECT_TRUE(owner->calls.empty());

    EXPECT_TRUE(owner->parameter->setIfChanged(1.0 + 1e-11));
    session.pass();
    EXPECT_EQ(owner->calls, (std::vector<DoubleOwner::Call>{{"/local/scale", 1.0 + 1e-11}}));
}

// The second registration finds the path already holding 1, so its own initial value 2 is ignored.
// It still gets a first call of its own, with the value the path has.
TEST_F(LocalParameterTest, SharedPathKeepsTheFirstInitialValueForEveryParameter) {
    auto first = makeOwner<IntOwner>();
    auto second = makeOwner<IntOwner>();
    first->createLocalParameter(first->parameter, "/local/shared", int64_t{1}, &IntOwner::onChangeValue);
    second->createLocalParameter(second->parameter, "/local/shared", int64_t{2}, &IntOwner::onChangeValue);
    session.pass();
    EXPECT_EQ(first->parameter->get(), 1);
    EXPECT_EQ(second->parameter->get(), 1);
    EXPECT_EQ(second->calls, (std::vector<IntOwner::Call>{{"/local/shared", 1}}));
}

// The paths are registered as b, then a: getPaths() keeps that order, while the pass goes by path
// name. After set(3) on both, only a is changed to 9, so the one parameter reports 9 for a and
// then 3 for b.
TEST_F(LocalParameterTest, OneParameterOnTwoPathsWritesBothAndReportsWhichChanged) {
    auto owner = makeOwner<IntOwner>();
    owner->createLocalParameter(owner->parameter, "/local/b", int64_t{0}, &IntOwner::onChangeValue);
    owner->addLocalParameter(owner->parameter, "/local/a", &IntOwner::onChangeValue);
    EXPECT_EQ(owner->parameter->getPaths(), (std::vector<std::string>{"/local/b", "/local/a"}));
    session.pass();
    owner->calls.clear();

    owner->parameter->set(3);
    EXPECT_EQ(session.subscription.getInt("/local/a"), 3);
    EXPECT_EQ(session.subscription.getInt("/local/b"), 3);
    session.subscription.set("/local/a", int64_t{9});
    session.pass();
    // Ascending path order within the pass.
    EXPECT_EQ(owner->calls, (std::vector<IntOwner::Call>{{"/local/a", 9}, {"/local/b", 3}}));
}

TEST_F(LocalParameterTest, DestroyedOwnerIsNeverCalledButTheValueStaysCurrent) {
    auto owner = makeOwner<IntOwner>();
    owner->createLocalParameter(owner->parameter, "/local/orphan", int64_t{0}, &IntOwner::onChangeValue);
    // This second pointer keeps the parameter alive once its owner is gone. No pass has run yet,
    // so the call due from registration is still open as well when the owner disappears.
    const std::shared_ptr<LocalParameterInt> parameter = owner->parameter;
    owner.reset();
    session.subscription.set("/local/orphan", int64_t{8});
    session.pass();  // a call would reach freed memory: the sanitizers would stop here
    EXPECT_EQ(parameter->get(), 8);
}

// A callback that fails: ordinary errors stay with the path, a failure of the session reaches the caller
// of the update pass, which ends the session's request.
struct FailingOwner : RecordingOwner<LocalParameterInt> {
    using RecordingOwner::RecordingOwner;
    // The value picks the outcome: 1 throws an ordinary error, 2 a session failure, and the
    // initial 0 is just recorded, so the first pass goes through.
    void onChangeFail(const std::string& path) {
        onChangeValue(path);
        if (parameter->get() == 1) {
            throw QOAPIException("ordinary failure");
        }
        if (parameter->get() == 2) {
            throw DORUZOSessionDeviceLostException("device gone");
        }
    }
};

// The failing parameter sits on "/local/a" and is told before "/local/b", so the 5 arriving at the
// later owner proves that the pass went on after the error.
TEST_F(LocalParameterTest, OnlyASessionFailureOfACallbackLeavesTheUpdatePass) {
    auto failing = makeOwner<FailingOwner>();
    failing->createLocalParameter(failing->parameter, "/local/a", int64_t{0}, &FailingOwner::onChangeFail);
    auto later = makeOwner<IntOwner>();
    later->createLocalParameter(later->parameter, "/local/b", int64_t{0}, &IntOwner::onChangeValue);
    session.pass();

    failing->parameter->set(1);
    later->parameter->set(5);
    EXPECT_NO_THROW(session.pass());
    EXPECT_EQ(later->calls.back().value, 5)
        << "an ordinary failure must not keep other paths from their calls";

    failing->parameter->set(2);
    try {
        session.pass();
        ADD_FAILURE() << "the session failure was swallowed";
    } catch (const DORUZOSessionDeviceLostException& error) {
        EXPECT_EQ(error.getMessage(), "device gone");
    }
}

// An Add button whose callback reads the entry chosen beside it, as the figures' signal lists do.
struct AddButtonOwner : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;
    // Reacts only to a pressed button, so the initial 0 and each reset to 0 add nothing. The
    // choice may not have been told yet at this moment, hence current() instead of get().
    void onChangeAdd(const std::string& /*path*/) {
        if (add->get() != 0) {
            added.push_back(toAdd->current());
        }
    }
    std::shared_ptr<LocalParameterString> toAdd;
    std::shared_ptr<LocalParameterInt> add;
    std::vector<std::string> added;
};

// The page sends a choice and the click after it in one batch when its previous message is still
// unanswered; the pass then tells the button ("signaladd") before the choice ("signaltoadd") in path order,
// and the button's callback reads the choice as the page wrote it.
TEST_F(LocalParameterTest, CurrentReadsWhatTheBatchWroteBeforeThePassTellsTheParameter) {
    auto owner = makeOwner<AddButtonOwner>();
    owner->createLocalParameter(owner->toAdd, "/local/fig/signaltoadd", std::string("R"));
    owner->createLocalParameter(owner->add, "/local/fig/signaladd", int64_t{0}, &AddButtonOwner::onChangeAdd);
    session.pass();
    for (const char* chosen : {"Theta", "X", "Y"}) {
        SCOPED_TRACE(chosen);
        session.subscription.set("/local/fig/signaltoadd", std::string(chosen));
        session.subscription.set("/local/fig/signaladd", int64_t{1});
        session.pass();
        // Stops the test here if nothing was added, since back() on an empty vector is undefined.
        ASSERT_FALSE(owner->added.empty());
        EXPECT_EQ(owner->added.back(), chosen);
        // Releases the button so that the next round's 1 is a change again; the final list of
        // three shows that the release added no entry.
        session.subscription.set("/local/fig/signaladd", int64_t{0});
        session.pass();
    }
    EXPECT_EQ(owner->added, (std::vector<std::string>{"Theta", "X", "Y"}));
}

TEST_F(LocalParameterTest, ParametersWithoutCallbackAndBoolReading) {
    std::shared_ptr<LocalParameterBool> flag;
    auto owner = makeOwner<IntOwner>();
    owner->createLocalParameter(flag, "/local/flag", true);
    EXPECT_EQ(session.subscription.getInt("/local/flag"), 1) << "true is written as 1";
    // Numbers other than 1 count as true too: 5 is read as true.
    session.subscription.set("/local/flag", int64_t{5});
    session.pass();
    EXPECT_TRUE(flag->get());

    // Creating into a filled slot replaces the parameter.
    const std::shared_ptr<LocalParameterBool> before = flag;
    owner->createLocalParameter(flag, "/local/flag2", false);
    EXPECT_NE(flag, before);

    // subscribePath leaves a parameter without its callback.
    owner->createLocalParameter(owner->parameter, "/local/n", int64_t{0}, &IntOwner::onChangeValue);
    // The call due from registering "/local/n" is dropped as well, since no pass has run in
    // between.
    owner->parameter->subscribePath(owner->parameter, "/local/m");
    session.pass();
    EXPECT_TRUE(owner->calls.empty());
}

TEST_F(LocalParameterTest, WritingAnUnknownPathRaisesAfterStoringTheValue) {
    auto owner = makeOwner<IntOwner>();
    owner->createLocalParameter(owner->parameter, "/local/known", int64_t{0});
    // addPath() only notes the path in the parameter and does not create it in the table, so the
    // write below fails when it reaches this path. The value and the earlier path are not rolled
    // back.
    owner->parameter->addPath("/local/unknown");
    try {
        owner->parameter->set(4);
        FAIL() << "expected an error";
    } catch (const QOAPIException& error) {
        EXPECT_EQ(error.getMessage(), "Path '/local/unknown' does not exist.");
    }
    EXPECT_EQ(owner->parameter->get(), 4);
    EXPECT_EQ(session.subscription.getInt("/local/known"), 4) << "paths before the unknown one are written";
}

// The owner lives on the stack, so no shared pointer to it can be obtained; the parameter is
// shared, which leaves the owner as the only cause of the exception.
TEST_F(LocalParameterTest, MemberCallbackNeedsASharedOwner) {
    IntOwner owner(session.context.page);
    auto parameter = std::make_shared<LocalParameterInt>(session.context.page);
    EXPECT_THROW(owner.addLocalParameter(parameter, "/local/x", &IntOwner::onChangeValue), std::bad_weak_ptr);
}

}  // namespace
}  // namespace kelvor::test
