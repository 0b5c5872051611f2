/*
 * Checks that sync and echoDevice return once the server has caught up, against two kinds of
 * server. A current server answers a type 26 request, and what arrived before that reply is thrown
 * away. A legacy server has no such request, so the client subscribes to an echo node per device,
 * writes a value, waits for it to come back as an event and unsubscribes; LegacySync plays the
 * server's part. The last test draws echo values on several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "EventFrames.hpp"
#include "FakeDataServer.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "client/EchoValue.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor::test {
namespace {

std::string pathOf(const FakeDataServer::Frame& request) {
    const uint16_t length = readLittleEndian<uint16_t>(request.body.data());
    return std::string(request.body.begin() + 2, request.body.begin() + 2 + length);
}

// Gives the paths in order of arrival. Use it for types whose body starts with a path; a type 26
// request, for one, has an empty body.
std::vector<std::string> pathsOfType(FakeDataServer& server, uint16_t type) {
    std::vector<std::string> paths;
    for (const FakeDataServer::Frame& request : server.requests()) {
        if (request.type == type) {
            paths.push_back(pathOf(request));
        }
    }
    return paths;
}

TEST(Sync, DiscardsEverythingThatArrivedBeforeItsReply) {
    FakeDataServer server({}, [](const FakeDataServer::Frame& request) {
        FakeDataServer::Answer answer;
        if (request.type == 26) {
            // Two events and a reply with a foreign reference come before the awaited reply, and
            // one event after it; just that last event may survive.
            answer.bytes = integerEvent("/before", {1}) + frameBytes(15, 999, {}) +
                           integerEvent("/before", {2}) + frameBytes(27, request.reference, {}) +
                           integerEvent("/after", {3});
        }
        return answer;
    });
    ConnectionStateImpl connection;
    connection.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.sync();

    auto event = std::make_unique<QOEvent>();
    connection.poll(event.get(), 1000);
    EXPECT_STREQ(event->path, "/after");
    connection.poll(event.get(), 0);
    EXPECT_EQ(event->valueType, 0u);

    // With the current server a device sync is the same request.
    connection.echoDevice("DEV1");
    const std::vector<FakeDataServer::Frame> requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const FakeDataServer::Frame& r) { return r.type == 26 && r.body.empty(); }),
              2);
}

TEST(Sync, RefusedOrUnansweredSyncRaises) {
    FakeDataServer server({}, [](const FakeDataServer::Frame& request) {
        FakeDataServer::Answer answer;
        // The first sync, with reference 1, is refused with code 0x800F, sent low byte first. The
        // second gets no answer and runs into the timeout.
        if (request.type == 26 && request.reference == 1) {
            answer.bytes = frameBytes(16, request.reference, {0x0F, 0x80});
        }
        return answer;
    });
    ConnectionStateImpl connection;
    connection.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    try {
        connection.sync();
        ADD_FAILURE() << "no error";
    } catch (const QOAPIServerException& error) {
        EXPECT_EQ(error.getResultCode(), 0x800F);
    }
    connection.setTimeouts(ClientTimeouts{.reply = std::chrono::milliseconds(50)});
    EXPECT_THROW(connection.sync(), QOAPITimeoutException);
}

// A legacy server: its listing names the devices, and a write to a device's echo node comes back as an
// event of its echo read node, as far as `answers` says which devices answer.
class LegacySync : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setResponder([this](const FakeDataServer::Frame& request) { return answer(request); });
        connection_.connect("127.0.0.1", server_.port(), QO_API_LEVEL_1);
    }

    FakeDataServer::Answer answer(const FakeDataServer::Frame& request) {
        FakeDataServer::Answer answer;
        const std::lock_guard lock(mutex_);
        switch (request.type) {
            case 2:
                answer.bytes = frameBytes(3, request.reference, Bytes(listing_.begin(), listing_.end()));
                break;
            case 11:
                answer.bytes = frameBytes(12, request.reference, {});
                break;
            case 13:
                answer.bytes = frameBytes(14, request.reference, {});
                break;
            case 7: {
                // Mode 2 expects no reply: the echo (and whatever else the test wants) is all that comes.
                std::string device = pathOf(request);
                // Cuts out the first path element: in /dev1234/status/echowrite the second slash
                // is at index 8, so 7 characters are taken from index 1.
                device = device.substr(1, device.find('/', 1) - 1);
                echoValue_ = readLittleEndian<int64_t>(request.body.data() + 2 + pathOf(request).size());
                written_.push_back(device);
                // Nothing is sent until as many writes are in as there are names in answering_.
                // Only the number counts, so a test may let a device answer that was not written
                // to.
                if (written_.size() == answering_.size()) {
                    answer.bytes = integerEvent("/dev1/demods/0/sample", {echoValue_});
                    for (auto it = answering_.rbegin(); it != answering_.rend(); ++it) {
                        // The default name is in upper case although the client writes to a
                        // lower-case path, so matching must ignore case. The echo is the second of
                        // two values, so the client must look past the first.
                        answer.bytes =
                            answer.bytes + integerEvent("/" + *it + "/status/echoread", {0, echoValue_});
                    }
                }
                break;
            }
        }
        return answer;
    }

    std::mutex mutex_;
    // Of these names only DEV1234 is echoed through. The tests show DEV1 accepted as well, while
    // dev99, dev1 and DE are passed over.
    std::string listing_ = "DEV1234\ndev99\nDE\n";
    std::vector<std::string> answering_ = {"DEV1234"};
    std::vector<std::string> written_;
    // Lies outside the range of a drawn value, so a missing write shows up in the range check.
    int64_t echoValue_ = -1;
    // Declared after the state its responder uses and before the connection, so destruction closes
    // the connection first and stops the server before that state goes away.
    FakeDataServer server_{FakeServerOptions{.hello = "qoServer V1.0 revision 34346"}};
    ConnectionStateImpl connection_;
};

TEST_F(LegacySync, EchoesThroughTheListedDevicesOnly) {
    connection_.sync();
    EXPECT_EQ(pathsOfType(server_, 11), (std::vector<std::string>{"/dev1234/status/echoread"}));
    EXPECT_EQ(pathsOfType(server_, 7), (std::vector<std::string>{"/dev1234/status/echowrite"}));
    EXPECT_EQ(pathsOfType(server_, 13), (std::vector<std::string>{"/dev1234/status/echoread"}));
    EXPECT_GE(echoValue_, 0);
    EXPECT_LE(echoValue_, int64_t(UINT32_MAX));

    // Data of another node that came during the wait is still there for the next poll.
    auto event = std::make_unique<QOEvent>();
    // This event arrived ahead of the echo. A legacy sync keeps it, whereas a sync with a current
    // server would drop it.
    connection_.poll(event.get(), 1000);
    EXPECT_STREQ(event->path, "/dev1/demods/0/sample");
}

TEST_F(LegacySync, DevicesAnsweringInReverseOrderAreAllMarked) {
    listing_ = "DEV1\nDEV2\n";
    answering_ = {"dev1", "dev2"};
    connection_.sync();
    EXPECT_EQ(pathsOfType(server_, 13),
              (std::vector<std::string>{"/dev1/status/echoread", "/dev2/status/echoread"}));
}

TEST_F(LegacySync, EchoValueOnAnUnrelatedNodeDoesNotCount) {
    listing_ = "DEV1\nDEV2\n";
    answering_ = {"dev1", "dev3"};  // dev2 stays silent; dev3's echo node is not one we wait for
    // Two echoes do arrive for two writes, so a client that merely counted them would finish here
    // instead of timing out.
    connection_.setTimeouts(ClientTimeouts{.reply = std::chrono::milliseconds(200)});
    EXPECT_THROW(connection_.sync(), QOAPITimeoutException);
    EXPECT_TRUE(pathsOfType(server_, 13).empty());  // the echo nodes stay subscribed
}

TEST_F(LegacySync, EmptyDeviceListSendsNothingButStillWaitsOnce) {
    listing_ = "dev1\nDE\n";
    connection_.sync();
    EXPECT_TRUE(pathsOfType(server_, 11).empty());
    EXPECT_TRUE(pathsOfType(server_, 7).empty());
}

TEST_F(LegacySync, DeviceSyncUsesTheLowerCaseName) {
    answering_ = {"dev77"};
    connection_.echoDevice("DEV77");
    EXPECT_EQ(pathsOfType(server_, 7), (std::vector<std::string>{"/dev77/status/echowrite"}));
    // The device is given by the caller, so no listing is requested.
    EXPECT_TRUE(pathsOfType(server_, 2).empty());
}

// Meaningful under the thread sanitizer: several connections synchronise with legacy servers at once.
TEST(EchoValue, DrawsFromOneGeneratorOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<uint32_t> values;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                const uint32_t value = drawEchoValue();
                // The lock guards the set alone; the draw happens before it, so that the threads
                // really compete for the generator.
                const std::lock_guard lock(mutex);
                values.insert(value);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads draw 250 values each. Up to 9 duplicates among the 1000 are let through, as random
    // values may repeat.
    EXPECT_GT(values.size(), 990u);
}

}  // namespace
}  // namespace kelvor::test
