/*
 * Checks the rules DAQConnection applies on top of its connection state, without a server. A fake
 * state supplies scripted values and records the requests it receives as text, so a test can
 * compare both what the caller gets and what was sent, in order. Covered are the clock base cache,
 * when a connection is made, kept or reset, the handling of byte data, the modes of the setters
 * and the numbering of asynchronous requests.
 */
#include "DaqTestSupport.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvor::test {
namespace {

// Turns the outcome of a call into text, so that a missing exception shows up as "no error" in a
// failed comparison. The message is copied into the string before the exception object is gone.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// The result is the reciprocal of the clock base, 1 / 2e8 = 5e-9. The cache key is the first path
// element with both slashes, in the caller's spelling. A /session path reads the clock base of /qo
// but is cached under its own key.
TEST(DAQConnectionTest, TimeBaseMatchesTheBasePathAndCachesIt) {
    struct Case {
        std::string path;
        std::string read;      // the clock base node read
        std::string cachedAs;  // the cache key
    };
    const std::vector<Case> cases = {
        {"/dev1001/demods/0/sample", "/dev1001/clockbase", "/dev1001/"},
        {"/DEV1001/demods/0/sample", "/DEV1001/clockbase", "/DEV1001/"},
        {"/session/local/x", "/qo/clockbase", "/session/"},
        {"/qo/devices", "/qo/clockbase", "/qo/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeConnection f;
        f.state->doubles[c.read] = 2e8;
        EXPECT_DOUBLE_EQ(f.connection->getTimeBase(c.path), 5e-9);
        EXPECT_DOUBLE_EQ(f.connection->getTimeBase(c.path), 5e-9);
        // Two calls must leave a single recorded request; a second entry would mean that the cache
        // was bypassed.
        EXPECT_EQ(f.state->calls, std::vector<std::string>{"getDouble " + c.read})
            << "read once, then cached";
        EXPECT_TRUE(f.connection->hasClockBase(c.cachedAs));
    }
}

TEST(DAQConnectionTest, TimeBaseRefusesPathsWithoutBase) {
    // The near misses matter: a device needs digits directly followed by a slash, so /dev/x and
    // /dev12a/x fail, /sessions is not /session, /qo lacks its slash, and a line break later in
    // the path spoils the match.
    for (const std::string path :
         {"/foo/bar", "dev1/x", "/dev/x", "/devices/x", "/dev12a/x", "/qo", "/sessions/x", "/dev1/a\nb", "/"}) {
        FakeConnection f;
        EXPECT_EQ(errorOf([&] { f.connection->getTimeBase(path); }),
                  "Could not extract base path from " + path);
        // The path is refused before anything is requested from the server.
        EXPECT_TRUE(f.state->calls.empty());
    }
}

TEST(DAQConnectionTest, BrokenClockBaseIsRefusedAndNotCached) {
    // A zero would give an infinite time base and a negative one would let time run backwards, so
    // such values must not reach the cache, where they would spoil later calls.
    for (const double broken :
         {0.0, -210e6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(broken);
        FakeConnection f;
        f.state->doubles["/dev1/clockbase"] = broken;
        const std::string error = errorOf([&] { f.connection->getTimeBase("/dev1/x"); });
        EXPECT_NE(error.find("Invalid clock base"), std::string::npos) << error;
        EXPECT_FALSE(f.connection->hasClockBase("/dev1/"));

        // The same connection is used again on purpose: had the failed read left an entry, this
        // value would not be fetched.
        f.state->doubles["/dev1/clockbase"] = 1e8;
        EXPECT_DOUBLE_EQ(f.connection->getTimeBase("/dev1/x"), 1e-8) << "a later good value is taken";
    }
}

TEST(DAQConnectionTest, ConnectRefusesNewParametersWhileConnected) {
    FakeConnection f;
    f.connection->connect();
    EXPECT_EQ(errorOf([&] { f.connection->connect("localhost", 8005, QO_API_LEVEL_4); }),
              "Host, port and API level can only be changed if socket is disconnected.");
    EXPECT_TRUE(f.connection->isConnected());

    // Simulates a connection lost without a call to disconnect(). New parameters are accepted from
    // then on, since the rule looks at the actual connection state.
    f.state->connected = false;
    f.connection->connect("otherhost", 8004, QO_API_LEVEL_1);
    EXPECT_EQ(f.connection->host(), "otherhost");
    EXPECT_EQ(f.connection->port(), 8004);
    EXPECT_EQ(f.connection->apiLevel(), QO_API_LEVEL_1);
}

TEST(DAQConnectionTest, ConnectToKeepsAConnectionToTheSameServerOnly) {
    FakeConnection f;
    f.connection->connectTo({"localhost", 8005, QO_API_LEVEL_4});
    // Identical host, port and level: nothing is reset and the connect count stays at 1.
    f.connection->connectTo({"localhost", 8005, QO_API_LEVEL_4});
    EXPECT_EQ(f.state->connects, 1) << "kept";
    EXPECT_TRUE(f.state->calls.empty());

    f.connection->connectTo({"localhost", 8004, QO_API_LEVEL_4});
    EXPECT_EQ(f.state->connects, 2);
    EXPECT_EQ(f.state->calls, std::vector<std::string>{"reset"}) << "the other server's session is dropped";
    EXPECT_EQ(f.connection->port(), 8004);

    // Disconnecting withdraws the request, so the next connectTo() connects again even though its
    // parameters are unchanged.
    f.connection->disconnect();
    EXPECT_FALSE(f.connection->connectRequested());
    f.connection->connectTo({"localhost", 8004, QO_API_LEVEL_4});
    EXPECT_EQ(f.state->connects, 3) << "a dropped connection is made again";
}

TEST(DAQConnectionTest, DestructorResetsOnlyARequestedConnection) {
    for (const bool connect : {false, true}) {
        // The counter lives outside the inner block because the reset happens in the destructor at
        // the end of that block, before the comparison.
        int resets = 0;
        {
            FakeConnection f;
            f.state->onReset = [&] { ++resets; };
            if (connect) {
                f.connection->connect();
            }
        }
        EXPECT_EQ(resets, connect ? 1 : 0);
    }
}

TEST(DAQConnectionTest, SetByteSendsNullForNoData) {
    FakeConnection f;
    // Empty data is passed on as a null pointer with length 0, not as a pointer to an empty
    // buffer.
    f.connection->setByte("/dev1/x", {});
    f.connection->setByte("/dev1/x", {'a', 'b'});
    EXPECT_EQ(f.state->calls,
              (std::vector<std::string>{"setBinaryData /dev1/x null 0", "setBinaryData /dev1/x data 2"}));
}

TEST(DAQConnectionTest, GetByteTakesExactlyTheReceivedBytesAndKeepsOutOnFailure) {
    FakeConnection f;
    f.state->bytes = {'K', 'X', '2'};
    // One byte longer than the reply, so a result that was only overwritten and not resized would
    // keep the "!".
    std::vector<unsigned char> out{'o', 'l', 'd', '!'};
    f.connection->getByte("/dev1/features/devtype", out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "KX2");

    // One byte more than the buffer holds raises the length error. The vector must still contain
    // the previous reply, not a truncated part of the new one.
    f.state->bytes.assign(DAQConnection::kByteBufferSize + 1, 'x');
    EXPECT_THROW(f.connection->getByte("/dev1/big", out), QOAPILengthException);
    EXPECT_EQ(std::string(out.begin(), out.end()), "KX2");
}

TEST(DAQConnectionTest, SetModes) {
    FakeConnection f;
    f.connection->setDouble("/a", 1);
    f.connection->setDoubleNoWait("/a", 1);
    f.connection->setInt("/a", 1);
    f.connection->setIntNoWait("/a", 1);
    f.connection->syncSetDouble("/a", 1);
    // Five calls leave six records: plain setters use mode 0, the NoWait forms mode 2, and
    // syncSetDouble uses mode 1 and then reads the node back.
    EXPECT_EQ(f.state->calls,
              (std::vector<std::string>{"setDouble /a mode 0", "setDouble /a mode 2", "setInteger /a mode 0",
                                        "setInteger /a mode 2", "setDouble /a mode 1", "getDouble /a"}));
}

TEST(DAQConnectionTest, AsyncTagsSkipZeroAndUntrackedRefusals) {
    // Starting at the largest value, the increment wraps to 0, which is not used as a tag, so the
    // result is 1.
    std::uint32_t counter = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(nextNonZeroTag(counter), 1u);
    EXPECT_EQ(nextNonZeroTag(counter), 2u);

    FakeConnection f;
    EXPECT_EQ(f.connection->nextAsyncTag(), 1u);
    EXPECT_EQ(f.connection->nextAsyncTag(), 2u);
    EXPECT_TRUE(f.connection->requestValueAsync("/dev1/x"));
    EXPECT_TRUE(f.connection->requestSubscribeAsync("/dev1/x"));
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 2u);
    // The requests carry tags 3 and 4 because they draw from the same counter as the two
    // nextAsyncTag() calls above.
    EXPECT_EQ(f.state->calls, (std::vector<std::string>{"asyncGetValueAsPollData /dev1/x 3",
                                                        "asyncSubscribe /dev1/x 4"}));

    // A refused request returns false and must not be tracked, since no reply would ever settle
    // it. The count therefore stays at 2.
    f.state->asyncSupported = false;
    EXPECT_FALSE(f.connection->requestValueAsync("/dev1/y"));
    EXPECT_FALSE(f.connection->requestSubscribeAsync("/dev1/y"));
    EXPECT_FALSE(f.connection->asyncSubscribe("/dev1/y", 9));
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 2u);
}

}  // namespace
}  // namespace kelvor::test
