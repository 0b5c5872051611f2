/*
 * Pins down when a changed path value is told to its subscribers, in which order and how often.
 * Recorders append a line per notification to a shared journal, session.pass() delivers what is
 * pending, and the tests compare the journal afterwards. Local paths live in the subscription
 * table alone, while node paths need a connection and take their data from session.tree. A fresh
 * local handler tells its start value by itself, so most tests run passes and empty the journal
 * before the step they examine.
 */
#include "RecordingSubscriber.hpp"
#include "UiTestSession.hpp"
#include "base/LogCapture.hpp"
#include "daq/DaqTestSupport.hpp"
#include "node/Data.hpp"
#include "node/Samples.hpp"

#include "client/QOAPIException.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

// The session here has no connection, so subscriptions to /local paths succeed and node paths are
// refused. Recorders keep a plain pointer to the journal; the tests hold them as locals, which end
// before the fixture's members do.
class PathSubscriptionTest : public testing::Test {
protected:
    // The path must be added before subscribe(), which registers the paths known by then. The
    // caller has to keep the returned pointer: the table does not keep a subscriber alive, and a
    // dropped one loses its handler in a later pass.
    std::shared_ptr<Recorder> subscribe(const std::string& path, const std::string& typeName,
                                        const std::string& name) {
        auto recorder = std::make_shared<Recorder>(session.context.page, typeName, &journal, name);
        recorder->addPath(path);
        recorder->subscribe();
        return recorder;
    }
    // Returns the lines so far and leaves the journal empty, so the next comparison sees new
    // notifications alone.
    std::vector<std::string> takeJournal() { return std::exchange(journal, {}); }

    UiTestSession session;
    std::vector<std::string> journal;
};

TEST_F(PathSubscriptionTest, FreshLocalHandlersTellOnceInPathOrderAndSubscriptionOrder) {
    const auto b = subscribe("/local/b", "int", "first");
    const auto a = subscribe("/local/a", "string", "first");
    const auto b2 = subscribe("/local/b", "int", "second");
    session.pass();
    // /local/a is told first although it was subscribed second, because the pass goes by path; the
    // two subscribers of /local/b follow in the order they subscribed. The start value is empty
    // text for a string handler and 0 for an integer one.
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"first /local/a=", "first /local/b=0", "second /local/b=0"}));
    session.pass();
    EXPECT_TRUE(journal.empty());
}

TEST_F(PathSubscriptionTest, HandlerKindFollowsTheFirstSubscribersTypeName) {
    // A null afterText stands for a write that raises; otherwise both texts are what getString
    // returns after the write.
    struct Case {
        const char* typeName;
        const char* afterDouble;
        // After the text "x": an integer handler ignores it, a double handler raises.
        const char* afterText;
    };
    const Case cases[] = {
        {"bool", "2", "2"},
        {"int", "2", "2"},
        {"double", "2.9", nullptr},
        {"vector", "2.9", "x"},
        {"string", "2.9", "x"},
        {"none", "2.9", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        const std::string path = std::string("/local/") + c.typeName;
        // Both recorders must stay alive through the case, or the handler whose kind is examined
        // could be dropped.
        const auto first = subscribe(path, c.typeName, "r");
        const auto later = subscribe(path, "string", "r");  // never changes the kind
        session.subscription.set(path, 2.9);
        // Writing 2.9 reads back as 2 for bool and int: the fraction is cut, not rounded to 3, and
        // a bool path is not squeezed to 0 or 1. The double, vector, string and none rows keep
        // 2.9.
        EXPECT_EQ(session.subscription.getString(path), c.afterDouble);
        if (c.afterText == nullptr) {
            EXPECT_THROW(session.subscription.set(path, std::string("x")), boost::bad_lexical_cast);
        } else {
            session.subscription.set(path, std::string("x"));
            EXPECT_EQ(session.subscription.getString(path), c.afterText);
        }
    }
}

TEST_F(PathSubscriptionTest, OneBadSubscriberNeitherStopsThePassNorFreezesThePath) {
    const auto bad = subscribe("/local/p", "int", "bad");
    const auto good = subscribe("/local/p", "int", "good");
    const auto other = subscribe("/local/q", "int", "other");
    session.pass();
    takeJournal();
    // Switched on after the first pass, so the start value is delivered without an error and the
    // failure belongs to the write below.
    bad->failing = true;
    session.subscription.set("/local/p", int64_t{1});
    session.subscription.set("/local/q", int64_t{2});
    {
        // The capture is limited to this block, so its single record stems from the pass in which
        // the subscriber fails.
        LogCapture log(logging::error);
        session.pass();
        EXPECT_EQ(log.records(),
                  std::vector<std::string>{"[error] Change of path /local/p failed: bad value"});
    }
    EXPECT_EQ(session.userMessages, std::vector<std::string>{"bad value"}) << "the user is told why";
    // The failing recorder has its line too, since it writes the entry before it raises. The
    // second subscriber of the same path and the one of the later path are both still told.
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"bad /local/p=1", "good /local/p=1", "other /local/q=2"}));
    session.pass();
    EXPECT_TRUE(journal.empty()) << "the failed notification must not repeat";
}

TEST_F(PathSubscriptionTest, AlwaysNotifyMakesALocalPathAPushButton) {
    const auto button = subscribe("/local/button", "int", "b");
    // Gives the button its resting value 0 before it is made a push button; the pass below then
    // uses up the start notification.
    session.subscription.init("/local/button", int64_t{0});
    session.subscription.setAlwaysNotify("/local/button", true);
    session.pass();
    takeJournal();

    session.subscription.set("/local/button", int64_t{1});
    session.pass();
    session.pass();
    session.pass();
    // Of the three passes the first tells the press as 1, the second tells the fall back to 0, and
    // the third has nothing left to tell.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"b /local/button=1", "b /local/button=0"}));

    // The path already holds 0, yet the write is told once because of the always-notify flag. No
    // second line follows, as there is nothing to fall back from.
    session.subscription.set("/local/button", int64_t{0});
    session.pass();
    session.pass();
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"b /local/button=0"}));
}

TEST_F(PathSubscriptionTest, SetIfChangedOnTheHandlerValue) {
    const auto recorder = subscribe("/local/d", "double", "d");
    struct Case {
        double held;
        double next;
        bool writes;
    };
    // Differences are compared with a tolerance: 1e-13 counts as equal and 1e-11 as a change. A
    // NaN held or offered leads to no write, although NaN compares unequal to everything.
    const Case cases[] = {
        {1.0 + 1e-13, 1.0, false},
        {1.0 + 1e-11, 1.0, true},
        {std::nan(""), 1.0, false},
        {1.0, std::nan(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " -> " << c.next);
        // Puts the held value in place with a plain set and clears its notification, so a journal
        // line afterwards can come from setIfChanged alone.
        session.subscription.set("/local/d", c.held);
        session.pass();
        takeJournal();
        session.subscription.setIfChanged("/local/d", c.next);
        session.pass();
        EXPECT_EQ(journal.size(), c.writes ? 1u : 0u);
    }
}

TEST_F(PathSubscriptionTest, UnknownPathsAndModulePaths) {
    struct Case {
        const char* path;
        const char* logLine;
    };
    // The session has neither modules nor a data-server connection.
    const Case unserved[] = {
        {"/module/tab1/sweep", "[error] Illegal module path '/module/tab1/sweep'."},
        {"/module/tab1/sweep/start",
         "[error] Module with module path '/module/tab1/sweep' is not yet registered."},
        {"/dev1/demods/0/rate", "[error] No data server connection for path '/dev1/demods/0/rate'."},
    };
    // Three parts name a module without a parameter, so the first path is illegal. With the fourth
    // part "start" the path is well formed, but its first three parts name no registered module.
    // The last one is a node path, which needs a connection.
    for (const Case& c : unserved) {
        SCOPED_TRACE(c.path);
        LogCapture log(logging::warning);
        const auto recorder = subscribe(c.path, "int", "m");
        // The capture starts before subscribing, because the refusal is logged during that call
        // and not in a later pass.
        EXPECT_EQ(log.records(), std::vector<std::string>{c.logLine});
        // A refused path leaves no trace on either side: the recorder does not count as subscribed
        // and the table holds no callbacks for it.
        EXPECT_FALSE(recorder->isSubscribed());
        EXPECT_FALSE(session.subscription.hasCallbacks(c.path));
    }

    // Caught by hand instead of with EXPECT_THROW because the message is checked as well.
    try {
        session.subscription.getInt("/local/none");
        FAIL() << "expected an error";
    } catch (const QOAPIException& error) {
        EXPECT_EQ(error.getMessage(), "Path '/local/none' does not exist.");
    }
    LogCapture log(logging::warning);
    session.subscription.setReadOnlyUI("/local/none", true);
    session.subscription.setHiddenUI("/local/none", true);
    session.subscription.setAlwaysNotify("/local/none", true);
    // Three calls give two records: setAlwaysNotify on an unknown path logs nothing at warning
    // level, while the two display flags each warn. None of them raises, unlike the read above.
    EXPECT_EQ(log.records(),
              (std::vector<std::string>{"[warning] Path '/local/none' for readOnlyUI not found.",
                                        "[warning] Path '/local/none' for hiddenUI not found."}));
}

TEST_F(PathSubscriptionTest, ReadOnlyAndHiddenReachPresentAndLaterSubscribers) {
    const auto first = subscribe("/local/r", "int", "first");
    first->setReadOnlyUI(true);
    first->setHiddenUI(true);
    const auto later = subscribe("/local/r", "int", "later");
    // The first recorder gets writable and shown on subscribing and then the two changes. The
    // later one is handed the path's current state straight away, so it has no entries for the
    // defaults.
    EXPECT_EQ(first->flags, (std::vector<std::string>{"writable", "shown", "readonly", "hidden"}));
    EXPECT_EQ(later->flags, (std::vector<std::string>{"readonly", "hidden"}));
}

TEST_F(PathSubscriptionTest, DroppedHandlersForgetTheirValue) {
    const auto recorder = subscribe("/local/v", "int", "v");
    session.subscription.set("/local/v", int64_t{5});
    // The last subscriber leaving drops the handler together with its value 5. Subscribing again
    // creates a new handler, which starts at 0.
    recorder->unsubscribe();
    EXPECT_FALSE(recorder->isSubscribed());
    recorder->subscribe();
    EXPECT_EQ(session.subscription.getInt("/local/v"), 0);

    // A destroyed subscriber stays listed until the handler's next update, then the handler goes.
    std::weak_ptr<Recorder> gone;
    {
        const auto temporary = subscribe("/local/t", "int", "t");
        gone = temporary;
    }
    // Destroying the recorder does not clear its entry at once; the next pass finds it dead and
    // removes the callbacks. A read after one more pass then fails as for an unknown path.
    EXPECT_TRUE(session.subscription.hasCallbacks("/local/t"));
    session.pass();
    EXPECT_FALSE(session.subscription.hasCallbacks("/local/t"));
    session.pass();
    EXPECT_THROW(session.subscription.getInt("/local/t"), QOAPIException);
}

TEST(PathSubscriptionLifetime, ASubscriberThatOutlivesItsTableEndsWithoutReachingIt) {
    // Declared before the subscriber, which keeps a pointer to it, and outside the block so it can
    // be read after the session has ended.
    std::vector<std::string> journal;
    std::shared_ptr<Recorder> survivor;
    {
        UiTestSession session;
        survivor = std::make_shared<Recorder>(session.context.page, "int", &journal, "s");
        survivor->addPath("/local/a");
        survivor->subscribe();
        session.pass();
    }
    // The destructor runs when the session and its table no longer exist, so the subscriber must
    // find that out without touching the table. The journal keeps just the start value.
    survivor.reset();
    EXPECT_EQ(journal, std::vector<std::string>{"s /local/a=0"});
}

TEST_F(PathSubscriptionTest, ADestroyedSubscribersHandlerLeavesASettledPageThatOnlyWrites) {
    const auto kept = subscribe("/local/a", "int", "a");
    auto temporary = subscribe("/local/t", "int", "t");
    // Lets the page settle, so the passes that follow a new subscription and the start
    // notifications are over before the recorder is destroyed.
    for (int settle = 0; settle < 3; ++settle) {
        session.pass();
    }
    temporary.reset();
    // The write concerns another path. The single pass it causes must still drop the handler of
    // /local/t, for which nothing was written.
    session.subscription.set("/local/a", int64_t{1});
    session.pass();
    EXPECT_FALSE(session.subscription.hasCallbacks("/local/t"));
    EXPECT_THROW(session.subscription.getInt("/local/t"), QOAPIException);
}

TEST_F(PathSubscriptionTest, AWriteMadeByACallbackIsToldInTheNextPass) {
    // A subscriber clamps what the browser wrote; the control told before it must learn the clamped value.
    class Clamp : public Recorder {
    public:
        using Recorder::Recorder;
        // The base call comes first so the journal shows the value as it arrived, before the
        // clamp. Writing 10 causes another notification, but 10 is not above the limit, so the
        // chain ends there.
        void handleChange(const std::string& path) override {
            Recorder::handleChange(path);
            if (page().paths.getInt(path) > 10) {
                page().paths.set(path, int64_t{10});
            }
        }
    };
    // Subscribed before the clamp and therefore told first. That order is what makes it see 50 and
    // need a second notification.
    const auto control = subscribe("/local/n", "int", "control");
    auto clamp = std::make_shared<Clamp>(session.context.page, "int", &journal, "clamp");
    clamp->addPath("/local/n");
    clamp->subscribe();
    session.pass();
    takeJournal();

    session.subscription.set("/local/n", int64_t{50});
    session.pass();
    session.pass();
    session.pass();
    // The first pass tells 50 to both, control before clamp. The write of 10 made meanwhile waits
    // for the second pass, which tells both again, and the third adds nothing.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"control /local/n=50", "clamp /local/n=50",
                                                       "control /local/n=10", "clamp /local/n=10"}));
}

TEST_F(PathSubscriptionTest, AWriteMadeByACallbackIsToldInThisPassWhenItsPathComesLater) {
    // Fans one path out to a path before it and one after it in path order.
    class FanOut : public Recorder {
    public:
        using Recorder::Recorder;
        // Writes one path sorted before /local/m and one after it, so a single notification shows
        // both sides of the pass order.
        void handleChange(const std::string& path) override {
            Recorder::handleChange(path);
            page().paths.set("/local/a", page().paths.getInt(path));
            page().paths.set("/local/z", page().paths.getInt(path));
        }
    };
    const auto before = subscribe("/local/a", "int", "before");
    const auto after = subscribe("/local/z", "int", "after");
    auto fanOut = std::make_shared<FanOut>(session.context.page, "int", &journal, "fan");
    fanOut->addPath("/local/m");
    fanOut->subscribe();
    // Settling also lets the start value 0 of /local/m fan out to both targets, so the loop below
    // begins with nothing pending.
    for (int settle = 0; settle < 3; ++settle) {
        session.pass();
    }
    takeJournal();

    // The second value repeats the sequence, showing that the first round left nothing behind that
    // would shift the order.
    for (const int64_t value : {7, 8}) {
        SCOPED_TRACE(value);
        const std::string text = std::to_string(value);
        session.subscription.set("/local/m", value);
        session.pass();
        // When /local/m is visited, /local/z is still to come and gets the value in the same pass.
        // /local/a has already been passed, so its line appears one pass later.
        EXPECT_EQ(takeJournal(), (std::vector<std::string>{"fan /local/m=" + text, "after /local/z=" + text}));
        session.pass();
        EXPECT_EQ(takeJournal(), std::vector<std::string>{"before /local/a=" + text});
        session.pass();
        EXPECT_TRUE(journal.empty());
    }
}

TEST_F(PathSubscriptionTest, CallbacksMaySubscribeAndUnsubscribeDuringThePass) {
    auto first = subscribe("/local/a", "int", "a");
    std::shared_ptr<Recorder> added;
    // The owner of /local/a drops itself and subscribes a new path while it is being told.
    class Rewiring : public Recorder {
    public:
        using Recorder::Recorder;
        // unsubscribe() empties the handler that is being visited at this moment, and onChange()
        // then adds a path to the table the pass is walking. The pass has to survive both.
        void handleChange(const std::string& path) override {
            Recorder::handleChange(path);
            unsubscribe();
            onChange();
        }
        std::function<void()> onChange;
    };
    auto rewiring = std::make_shared<Rewiring>(session.context.page, "int", &journal, "rewiring");
    rewiring->addPath("/local/a");
    rewiring->subscribe();
    // Must be set before the first pass, because calling an empty std::function raises. The new
    // recorder goes into a variable outside the lambda, or it would end with the call.
    rewiring->onChange = [&] { added = subscribe("/local/b", "int", "added"); };
    // Leaves the rewiring recorder as the sole subscriber of /local/a, so that its own unsubscribe
    // empties the handler in the middle of the visit.
    first->unsubscribe();
    session.pass();
    session.pass();
    // Taken after both passes, so the test fixes the order of the two lines but not which pass
    // told the new path.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"rewiring /local/a=0", "added /local/b=0"}));
}

TEST(NodeSubscription, RefusedWriteKeepsThePreviousValueAndTellsTheUser) {
    // Raises on a double write, standing in for an instrument that refuses the value.
    class RefusingState : public FakeConnectionState {
    public:
        void setDouble(const char*, const double&, SetValueMode_enum) override {
            BOOST_THROW_EXCEPTION(QOAPIException("Value out of range."));
        }
    };
    // Declared before the session, which holds a pointer to it, so the connection is destroyed
    // after the session.
    DAQConnection connection("localhost", 8005, QO_API_LEVEL_4, std::make_unique<RefusingState>(), Clock());
    UiTestSession session(&connection);
    std::vector<std::string> journal;
    auto recorder = std::make_shared<Recorder>(session.context.page, "double", &journal, "r");
    recorder->addPath("/dev1/freq");
    recorder->subscribe();

    // The instrument reports 10 once.
    auto node = boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{100, 10.0});
    node->setLastChunkTimestamp(100);
    session.tree["/dev1/freq"] = node;
    session.pass();
    // With the tree empty, later passes bring no new data. A further notification can then come
    // from the refused write alone.
    session.tree.clear();
    ASSERT_EQ(journal, std::vector<std::string>{"r /dev1/freq=10"});

    LogCapture log(logging::warning);
    session.subscription.set("/dev1/freq", 1e9);
    // The refusal does not reach the caller of set(), and the old value is back as soon as the
    // call returns, before another pass runs.
    EXPECT_EQ(session.subscription.getDouble("/dev1/freq"), 10.0);
    EXPECT_EQ(log.records(),
              std::vector<std::string>{"[warning] Ignored error during setDouble of node /dev1/freq"});
    // The user gets one message, holding both the path and the reason given by the connection.
    ASSERT_EQ(session.userMessages.size(), 1u);
    EXPECT_NE(session.userMessages.front().find("/dev1/freq"), std::string::npos);
    EXPECT_NE(session.userMessages.front().find("Value out of range."), std::string::npos);
    session.pass();
    EXPECT_EQ(journal.back(), "r /dev1/freq=10") << "the control is told the kept value again";
}

TEST(NodeSubscription, ANodeWhoseSubscribersAreGoneLeavesTheDataServerOnASettledPage) {
    FakeConnection fake;
    fake.connection->connect();
    UiTestSession session(fake.connection.get());
    std::vector<std::string> journal;
    auto recorder = std::make_shared<Recorder>(session.context.page, "double", &journal, "r");
    recorder->addPath("/dev1/x");
    recorder->subscribe();
    for (int settle = 0; settle < 3; ++settle) {
        session.pass();
    }
    // Counts the calls the fake connection recorded, so a missing and a repeated unsubscription
    // both show.
    const auto unsubscribed = [&] {
        return std::count(fake.state->calls.begin(), fake.state->calls.end(), "unsubscribe /dev1/x");
    };
    ASSERT_EQ(unsubscribed(), 0);

    recorder.reset();
    session.pass();
    session.pass();
    // The second pass must not unsubscribe again; exactly one call is expected for the two passes.
    EXPECT_EQ(unsubscribed(), 1);
    EXPECT_THROW(session.subscription.getDouble("/dev1/x"), QOAPIException);
}

TEST(NodeSubscription, PolledDataNotifiesOnlyWhenTheTimestampAdvances) {
    FakeConnection fake;
    UiTestSession session(fake.connection.get());
    std::vector<std::string> journal;
    auto recorder = std::make_shared<Recorder>(session.context.page, "double", &journal, "r");
    recorder->addPath("/dev1/x");
    recorder->subscribe();
    session.pass();
    EXPECT_TRUE(journal.empty()) << "a node handler starts unmarked";

    auto integers = boost::make_shared<qoData<CoreInteger>>(1, CoreInteger{5, 3});
    integers->setLastChunkTimestamp(5);
    // The same node stays in the tree for both passes below. Its timestamp is 5 each time, so the
    // second pass sees no advance and neither tells nor warns again.
    session.tree["/dev1/x"] = integers;
    {
        LogCapture log(logging::warning);
        session.pass();
        session.pass();
        EXPECT_EQ(log.records(), std::vector<std::string>{
                                     "[warning] Data type mismatch on path /dev1/x (expected double)."});
    }
    // Integer data on a double path is converted and told in spite of the warning.
    EXPECT_EQ(journal, std::vector<std::string>{"r /dev1/x=3"});

    // A node emptied by a trim is no news, and no reason to stop the pass.
    session.tree["/dev1/x"] = boost::make_shared<qoData<CoreInteger>>(1);
    session.subscription.init("/dev1/x", 1.0);  // the first init sets the value, quietly
    session.subscription.init("/dev1/x", 2.0);  // a second one only marks the path
    session.pass();
    // The notification comes from the mark set by init, not from the empty node. It shows 1, so
    // the second init did not replace the value with 2.
    EXPECT_EQ(journal.back(), "r /dev1/x=1");
    EXPECT_EQ(journal.size(), 2u);
}

// A pass finds the handler of a filled path as the previous pass found it, while the handlers stay as they
// were: a path filled before anyone followed it, then followed, left and followed anew, is told to whoever
// follows it at that pass, and only to them.
TEST(NodeSubscription, AFilledPathIsToldToWhoFollowsItAtThatPass) {
    FakeConnection fake;
    fake.connection->connect();
    UiTestSession session(fake.connection.get());
    std::vector<std::string> journal;
    uint64_t stamp = 0;
    // Raises the stamp on each call, so every filled path counts as news. Nobody follows /dev1/w
    // and /dev1/z, which lie on either side of the followed path.
    const auto poll = [&](double value) {
        ++stamp;
        for (const char* path : {"/dev1/w", "/dev1/x", "/dev1/z"}) {
            auto node = boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{stamp, value});
            node->setLastChunkTimestamp(stamp);
            session.tree[path] = node;
        }
        session.pass();
    };
    const auto follow = [&](const std::string& name) {
        auto recorder = std::make_shared<Recorder>(session.context.page, "double", &journal, name);
        recorder->addPath("/dev1/x");
        recorder->subscribe();
        // The two passes that walk every handler after a subscription.
        session.pass();
        session.pass();
        return recorder;
    };
    // Two polls run before there is a subscriber, so passes have already met /dev1/x in the tree
    // without a handler. The subscription that follows must not be missed because of that.
    poll(1);
    poll(2);
    auto first = follow("a");
    poll(3);
    EXPECT_EQ(journal.back(), "a /dev1/x=3");
    poll(4);
    EXPECT_EQ(journal.back(), "a /dev1/x=4");
    first->unsubscribe();
    // Lets the removal settle, so the count below is taken when no notification is pending.
    session.pass();
    session.pass();
    const std::size_t toldBefore = journal.size();
    poll(5);
    EXPECT_EQ(journal.size(), toldBefore) << "nobody follows the path";
    auto second = follow("b");
    poll(6);
    EXPECT_EQ(journal.back(), "b /dev1/x=6");
    // The first recorder still exists but has unsubscribed, so the value 6 must reach the new
    // follower alone.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "a /dev1/x=6"), 0);
    // A follower that ends leaves its handler without subscribers, which its visit drops.
    second.reset();
    // Two polls without a live follower: the handler is dropped and the path is met again without
    // one, before a third recorder subscribes anew.
    poll(7);
    poll(8);
    auto third = follow("c");
    poll(9);
    EXPECT_EQ(journal.back(), "c /dev1/x=9");
}

}  // namespace
}  // namespace kelvor::test
