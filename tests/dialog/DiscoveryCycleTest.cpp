/*
 * Runs discovery cycles over loopback UDP against a scripted responder, first through the function
 * that performs one cycle and then through the object that repeats cycles and publishes the server
 * list. A responder's handler gets the request text and the sender's address and returns the
 * datagrams to send back, so tests build answers from the id found in the request. The responder
 * has to exist before the settings, which need its port. Where a handler or an address listing
 * changes its behaviour during a test, the switch is an atomic captured by reference.
 */
#include "UdpResponder.hpp"
#include "base/ExceptionSink.hpp"
#include "base/JsonParser.hpp"
#include "base/LogCapture.hpp"
#include "dialog/AsyncMulticastDiscovery.hpp"
#include "dialog/AsyncMulticastDiscoveryImpl.hpp"
#include "dialog/DiscoveryLimits.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

namespace kelvor {
namespace test {

// Parses the request as JSON instead of searching its text, so a request that is not valid JSON or
// has no id raises an exception here.
std::string requestId(const std::string& request) {
    std::istringstream in(request);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree.get<std::string>("id");
}

std::string answerText(const std::string& id, const std::string& version,
                       const std::vector<std::string>& serials) {
    std::string devices;
    for (const std::string& serial : serials) {
        // The comma goes before every entry but the first, which is recognised by the still empty
        // list.
        devices +=
            std::string(devices.empty() ? "" : ",") + R"({"serial": ")" + serial + R"(", "type": "KX2LI"})";
    }
    return R"({"request": "qo-discovery-answer", "version": ")" + version + R"(", "id": ")" + id +
           R"(", "servers": [{"type": "dataserver", "addresses": ["10.1.2.3"], "port": 8004, "apiVersion": 6,
           "devices": [)" +
           devices + "]}]}";
}

}  // namespace test

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds shortCycle{300};

// The address list is captured by value, so the settings stay usable after this function returns.
// The listing ignores its two arguments and returns the same addresses whatever is asked. Each
// address gives the cycle a socket of its own.
DiscoverySettings loopbackSettings(std::uint16_t port, std::vector<std::string> addresses = {"127.0.0.1"}) {
    return {15, {port}, shortCycle, std::chrono::milliseconds(50), [addresses](std::uint32_t, std::uint32_t) {
                std::vector<LocalAddress> listed;
                for (const std::string& address : addresses) {
                    listed.emplace_back(plainAddress, address);
                }
                return listed;
            }};
}

// The default id is fixed, so a test can build the same request again and compare its JSON with
// what the responder received.
DiscoveryRequest newRequest(const std::string& id = "host-0b9e2c4e-0000-4000-8000-000000000000") {
    return {DiscoveryLimits::requestType, DiscoveryLimits::protocolVersion, id, 0, {}, {}};
}

// Keeps the order of servers and of devices within them, so callers can check order as well as
// content.
std::vector<std::string> serialsOf(const std::vector<DiscoveryServerEntry>& servers) {
    std::vector<std::string> serials;
    for (const auto& server : servers) {
        for (const auto& device : server.devices) {
            serials.push_back(device.serial);
        }
    }
    return serials;
}

TEST(DiscoveryCycleTest, FindsALoopbackServerAndReplacesItsAddresses) {
    test::UdpResponder responder([](const std::string& request, const std::string&) {
        return std::vector<std::string>{test::answerText(test::requestId(request), "3", {"dev1"})};
    });
    const auto servers = runDiscoveryCycle(loopbackSettings(responder.port()), newRequest());
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_EQ(servers->at(0).addresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(servers->at(0).port, 8004);
    // Exactly one entry: the single address got the request once during the whole cycle, byte for
    // byte as toJson writes it.
    EXPECT_EQ(responder.requests(), std::vector<std::string>{newRequest().toJson()});
}

// Only the foreign id makes a well-formed answer useless. A version that is older, newer or
// unreadable is logged and its devices are still listed, and a datagram that cannot be read must
// not end the reception of the one behind it.
TEST(DiscoveryCycleTest, DropsWhatDoesNotBelongToTheRequestAndKeepsReceiving) {
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(const std::string& id)> answers;
        std::vector<std::string> serials;
        std::string record;
    };
    const Case cases[] = {
        {"foreign id",
         [](const std::string&) { return std::vector<std::string>{test::answerText("other", "3", {"a"})}; },
         {},
         "[warning] Received answer with id other instead of "},
        {"version 2 is used",
         [](const std::string& id) { return std::vector<std::string>{test::answerText(id, "2", {"a"})}; },
         {"a"},
         "[debug] Discovery answer sent by an outdated server"},
        {"version 4 is used",
         [](const std::string& id) { return std::vector<std::string>{test::answerText(id, "4", {"a"})}; },
         {"a"},
         "[debug] Discovery answer sent by a newer server. Please upgrade client."},
        {"not JSON, then an answer",
         [](const std::string& id) {
             // The hex escape ends before the j, which is no hex digit, so the text holds one
             // control byte. The expected log record shows that byte as a visible escape, not raw.
             return std::vector<std::string>{"not\x01json", test::answerText(id, "3", {"b"})};
         },
         {"b"},
         "[error] not\\x01json"},
        {"empty, then an answer",
         [](const std::string& id) {
             return std::vector<std::string>{"", test::answerText(id, "3", {"c"})};
         },
         {"c"},
         "[warning] Empty discovery message recevied from 127.0.0.1"},
        {"invalid version is outdated",
         [](const std::string& id) { return std::vector<std::string>{test::answerText(id, "x\ny", {"d"})}; },
         {"d"},
         "[error] Discovery answer contains invalid version x\\x0ay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UdpResponder responder([&](const std::string& request, const std::string&) {
            return c.answers(test::requestId(request));
        });
        // The capture is in place before the cycle starts and takes the lowest level, as some
        // cases expect debug records. A new one for each case keeps a record of an earlier case
        // from satisfying a later check.
        test::LogCapture log(logging::trace);
        const auto servers = runDiscoveryCycle(loopbackSettings(responder.port()), newRequest());
        ASSERT_TRUE(servers);
        EXPECT_EQ(serialsOf(*servers), c.serials);
        // Contains, not equality: a cycle may log other records besides the one the case is about.
        EXPECT_THAT(log.records(), ::testing::Contains(HasSubstr(c.record)));
    }
}

TEST(DiscoveryCycleTest, AnOversizedDatagramEndsOnlyTheSocketThatGotIt) {
    // Two loopback sockets; the one from 127.0.0.2 gets 5000 bytes before its answer.
    test::UdpResponder responder([](const std::string& request, const std::string& from) {
        const std::string answer =
            test::answerText(test::requestId(request), "3", {from == "127.0.0.2" ? "late" : "kept"});
        if (from == "127.0.0.2") {
            return std::vector<std::string>{std::string(5000, ' '), answer};
        }
        return std::vector<std::string>{answer};
    });
    const auto servers =
        runDiscoveryCycle(loopbackSettings(responder.port(), {"127.0.0.1", "127.0.0.2"}), newRequest());
    ASSERT_TRUE(servers);
    EXPECT_THAT(serialsOf(*servers), ElementsAre("kept"));
}

TEST(DiscoveryCycleTest, AnswerOfExactlyTheLargestSizeIsRead) {
    test::UdpResponder responder([](const std::string& request, const std::string&) {
        std::string answer = test::answerText(test::requestId(request), "3", {"fits"});
        // The spaces go in before the closing brace, where JSON allows them, so the answer stays
        // valid. An answer of n bytes gets the maximum minus n spaces and ends up at exactly the
        // maximum. It must be shorter than the maximum before padding, since the subtraction is
        // unsigned.
        answer.insert(answer.size() - 1, std::string(DiscoveryLimits::maxAnswerBytes - answer.size(), ' '));
        return std::vector<std::string>{answer};
    });
    const auto servers = runDiscoveryCycle(loopbackSettings(responder.port()), newRequest());
    ASSERT_TRUE(servers);
    EXPECT_THAT(serialsOf(*servers), ElementsAre("fits"));
}

// The input order is net, loop, net2. The loopback entry moves to the front and the other two keep
// their order.
TEST(DiscoveryCycleTest, LoopbackAnswersComeFirstAndNoAddressKeepsThePreviousList) {
    std::vector<InterfaceAnswers> answers(3);
    answers[0].servers.resize(1);
    answers[0].servers[0].type = "net";
    answers[1].loopback = true;
    answers[1].servers.resize(1);
    answers[1].servers[0].type = "loop";
    answers[2].servers.resize(1);
    answers[2].servers[0].type = "net2";
    std::vector<std::string> types;
    for (const auto& server : collectCycleServers(answers)) {
        types.push_back(server.type);
    }
    EXPECT_THAT(types, ElementsAre("loop", "net", "net2"));

    DiscoverySettings none = loopbackSettings(1);
    none.listAddresses = [](std::uint32_t, std::uint32_t) { return std::vector<LocalAddress>{}; };
    // With no address to send from the result is an empty optional, not an empty list, so a caller
    // can tell a cycle that did not take place from one that nobody answered.
    EXPECT_FALSE(runDiscoveryCycle(none, newRequest()));
}

// A server that stops while a cycle listens does not wait for the cycle's deadline.
TEST(DiscoveryCycleTest, AStopEndsTheCycleBeforeItsDeadline) {
    test::UdpResponder responder([](const std::string& request, const std::string&) {
        return std::vector<std::string>{test::answerText(test::requestId(request), "3", {"dev1"})};
    });
    DiscoverySettings listening = loopbackSettings(responder.port());
    // With a deadline of one hour, only the stop callback can end this cycle within the test's
    // time.
    listening.cycleTimeout = std::chrono::hours(1);
    int asked = 0;
    // The callback says false three times and true on the fourth call. A final count of 4 means
    // the cycle kept asking while it listened and did not ask again once told to stop. The result
    // is empty although the responder answers.
    EXPECT_FALSE(runDiscoveryCycle(listening, newRequest(), [&asked] { return ++asked > 3; }));
    EXPECT_EQ(asked, 4);
}

TEST(AsyncMulticastDiscoveryTest, RequestIdsAreHostNameAndANewUuidEachCycle) {
    ExceptionSink sink;
    // The object is never started here: the ids are made by calling the method directly, and no
    // cycle runs.
    impl::AsyncMulticastDiscoveryImpl discovery(&sink, loopbackSettings(1));
    // Any non-empty host name, then a random (version 4) UUID: its third group starts with 4 and
    // its fourth with 8, 9, a or b. The host name may contain hyphens itself.
    const std::regex pattern("^.+-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const std::string first = discovery.makeRequestId();
    EXPECT_TRUE(std::regex_match(first, pattern)) << first;
    EXPECT_NE(first, discovery.makeRequestId());
}

TEST(AsyncMulticastDiscoveryTest, PublishesEachCycleAndForgetsAServerThatStoppedAnswering) {
    std::atomic<bool> answering{true};
    test::UdpResponder responder([&](const std::string& request, const std::string&) {
        if (!answering) {
            return std::vector<std::string>{};
        }
        return std::vector<std::string>{test::answerText(test::requestId(request), "3", {"dev9"})};
    });
    ExceptionSink sink;
    AsyncMulticastDiscovery discovery(sink, loopbackSettings(responder.port()));
    EXPECT_TRUE(discovery.getServers().empty());
    discovery.start();
    // Polls until the list is filled (true) or empty (false), for at most 100 times 50 ms, about
    // five seconds. It returns the state it last finds and not whether it timed out, so a timeout
    // shows as the wrong value in the caller's check.
    auto waitFor = [&](bool listed) {
        for (int i = 0; i < 100 && discovery.getServers().empty() == listed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !discovery.getServers().empty();
    };
    EXPECT_TRUE(waitFor(true));
    EXPECT_THAT(serialsOf(discovery.getServers()), ElementsAre("dev9"));
    answering = false;
    EXPECT_FALSE(waitFor(false));
    discovery.stop();
    // stop is followed by a wait of up to two seconds, so that the exception check below looks at
    // a finished run.
    for (int i = 0; i < 100 && !discovery.isFinished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(discovery.hasException());
}

TEST(AsyncMulticastDiscoveryTest, FailingCyclesAreLoggedAndClearTheListOnlyAfterThree) {
    test::UdpResponder responder([](const std::string& request, const std::string&) {
        return std::vector<std::string>{test::answerText(test::requestId(request), "3", {"dev9"})};
    });
    std::atomic<int> calls{0};
    DiscoverySettings settings = loopbackSettings(responder.port());
    settings.pause = std::chrono::milliseconds(0);
    settings.listAddresses = [&](std::uint32_t, std::uint32_t) {
        // Only the first cycle gets an address it can use. From the second on the text cannot be
        // parsed as an address, which makes the whole cycle fail.
        return std::vector<LocalAddress>{{plainAddress, calls++ == 0 ? "127.0.0.1" : "not an address"}};
    };
    ExceptionSink sink;
    test::LogCapture log(logging::error);
    impl::AsyncMulticastDiscoveryImpl discovery(&sink, settings);
    std::vector<std::size_t> listed;
    for (int i = 0; i < 4; ++i) {
        // Cycles are run one by one from the test itself, so the list can be recorded after each
        // without polling.
        discovery.runOnce();
        listed.push_back(discovery.getServers().size());
    }
    // Run 1 finds the server, runs 2 and 3 fail and keep the old list, and run 4 is the third
    // failure in a row and clears it.
    EXPECT_THAT(listed, ElementsAre(1, 1, 1, 0));
    EXPECT_THAT(log.records(), ::testing::Contains(HasSubstr("[error] Discovery cycle failed: ")));
}

}  // namespace
}  // namespace kelvor
