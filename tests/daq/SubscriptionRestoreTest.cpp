/*
 * Checks what a connection remembers about devices and subscriptions and sends again when it
 * reconnects. A test changes subscriptions, breaks the connection with restartServer and compares
 * the recorded calls with the requests it expects. The last test covers the question that measures
 * how long a server has been silent.
 */
#include "DaqTestSupport.hpp"
#include "client/QOSamples.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

using namespace std::chrono_literals;

// The server went away (its session broke) and the owner connects again to the same server.
void restartServer(FakeConnection& f) {
    // The flag falls first, so that the connection is already lost when disconnect is called.
    // Clearing calls between disconnect and connect leaves just what the reconnect itself sends.
    f.state->connected = false;
    f.connection->disconnect();
    f.state->calls.clear();
    f.connection->connect();
}

TEST(SubscriptionRestore, ConnectToTheSameServerSubscribesAgainInOrder) {
    FakeConnection f;
    f.connection->connect();
    f.connection->subscribe("/dev1/demods/0/sample");
    f.connection->requestSubscribeAsync("/dev1/sigouts/0/on");
    f.connection->subscribe("/dev1/demods/1/sample");
    // Cancels the line before it, so neither of the two is sent again. The wildcard below is kept
    // as a request of its own, because it names no single subscription.
    f.connection->unsubscribe("/dev1/demods/1/sample");
    f.connection->unsubscribe("/dev1/demods/*");
    f.connection->subscribe("/dev1/demods/2/sample");
    // Subscribed again, so that it is not the wildcard's to end.
    f.connection->subscribe("/dev1/demods/0/sample");

    // The asynchronous subscription used tag 1 at first, so its repeat gets 2 and the request for
    // its value 3.
    restartServer(f);
    // An asynchronous subscription comes with its value, as its owner asked for it; tags go on counting.
    EXPECT_EQ(f.state->calls, (std::vector<std::string>{
                                  "asyncSubscribe /dev1/sigouts/0/on 2",
                                  "asyncGetValueAsPollData /dev1/sigouts/0/on 3",
                                  "unsubscribe /dev1/demods/*",
                                  "subscribe /dev1/demods/2/sample",
                                  "subscribe /dev1/demods/0/sample",
                              }));
}

TEST(SubscriptionRestore, DevicesStillConnectedAreConnectedAgainBeforeTheSubscriptions) {
    FakeConnection f;
    f.connection->connect();
    f.connection->connectDevice("dev1", "1GbE");
    f.connection->connectDevice("dev2", "USB");
    // Device names match whatever their case, so this removes dev2 and only dev1 is connected
    // again.
    f.connection->disconnectDevice("DEV2");
    f.connection->subscribe("/dev1/demods/0/sample");

    restartServer(f);
    EXPECT_EQ(f.state->calls,
              (std::vector<std::string>{"connectDevice dev1 1GbE", "subscribe /dev1/demods/0/sample"}));

    // A different host drops devices and subscriptions alike, so the restart after it sends
    // nothing.
    f.connection->connectTo({"otherhost", 8004, QO_API_LEVEL_4});
    restartServer(f);
    EXPECT_EQ(f.state->calls, std::vector<std::string>{}) << "another server starts with no device";
}

TEST(SubscriptionRestore, WhatIsForgottenIsNotSubscribedAgain) {
    const struct {
        const char* name;
        void (*change)(FakeConnection&);
    } cases[] = {
        {"everything unsubscribed", [](FakeConnection& f) { f.connection->unsubscribe("*"); }},
        {"unsubscribed while disconnected",
         [](FakeConnection& f) {
             f.state->connected = false;
             f.connection->disconnect();
             // Nothing can reach the server at this point, but the remembered subscription has to
             // go all the same.
             f.connection->unsubscribe("/dev1/demods/0/sample");
         }},
        {"another server",
         [](FakeConnection& f) {
             f.connection->connectTo({"otherhost", 8004, QO_API_LEVEL_4});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConnection f;
        f.connection->connect();
        f.connection->subscribe("/dev1/demods/0/sample");
        c.change(f);
        restartServer(f);
        EXPECT_EQ(f.state->calls, std::vector<std::string>{});
    }
}

TEST(SubscriptionRestore, AnOpenQuestionTellsHowLongTheServerHasNotAnswered) {
    FakeConnection f;
    f.connection->connect();
    EXPECT_EQ(f.connection->unansweredFor(), 0ns);
    f.connection->askForAnswer();
    f.time += 3s;
    // The question is still open, so this call sends nothing and does not restart its time, which
    // stays at 3 seconds.
    f.connection->askForAnswer();
    EXPECT_EQ(f.state->calls, std::vector<std::string>{"asyncSubscribe /qo/about/revision 1"})
        << "one question at a time, and none in the command log";
    EXPECT_EQ(f.connection->unansweredFor(), 3s);
    // Tag 1 and command 4 match the question, so it is closed and no longer tracked.
    f.connection->handleAsyncReply(QOAsyncReply{0, 0, 4, 0, 1});
    EXPECT_EQ(f.connection->unansweredFor(), 0ns);
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 0u);

    // A connection made again starts without a question.
    f.connection->askForAnswer();
    // The question asked just before gets lost with the old connection and must not count against
    // the new one.
    restartServer(f);
    EXPECT_EQ(f.connection->unansweredFor(), 0ns);

    // The state now throws on the request, and the connection must not leave a question open that
    // nobody will answer.
    f.state->asyncSupported = false;
    f.connection->askForAnswer();
    f.time += 3s;
    EXPECT_EQ(f.connection->unansweredFor(), 0ns) << "a server without asynchronous requests is not asked";
}

}  // namespace
}  // namespace kelvor::test
