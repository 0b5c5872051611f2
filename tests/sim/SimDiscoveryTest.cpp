/*
 * Hands discovery requests as text to the responder and reads the JSON it answers with, while the
 * instruments behind it live in a SimServerModel. The model is built from option strings like
 * those of a command line, and the tests then change it by setting a status, dropping a device or
 * making reads fail. Faults are set on the responder instead and alter the answer's id, version,
 * size or form. The API level test goes further and connects a real client to a simulated data
 * server.
 */
#include "sim/SimDiscoveryResponder.hpp"

#include "base/JsonParser.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "sim/SimInstruments.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace kelvor {
namespace {

// The id holds an escaped quote, so parsed it reads me-"1. An answer that echoed it without
// escaping it again would not be valid JSON.
const std::string discoveryRequest =
    "{\n\"request\": \"qo-discovery-request\",\n\"version\": \"3\",\n\"id\": \"me-\\\"1\",\n"
    "\"devices\": [  ],\n\"servers\": [  ]\n}";

struct ThreeInstruments {
    ThreeInstruments() {
        const SimOptions options = parseSimOptions(
            {"--device", "KX2LI@dev1001", "--device", "JXRAWG:PID@dev2002", "--device", "RQIA@dev3046"});
        model = std::make_unique<SimServerModel>(loadDevices(options, findDeviceDirectory(options)), 1,
                                                 std::chrono::steady_clock::now());
    }
    boost::property_tree::ptree answer(SimDiscoveryFault fault) {
        // A new responder for every answer keeps a fault from reaching the next one, while changes
        // to the model stay visible to later answers.
        SimDiscoveryResponder responder(io, *model, 8004);
        responder.setFault(fault);
        std::istringstream in(responder.answerFor(discoveryRequest));
        boost::property_tree::ptree tree;
        // read_json throws on text that is not JSON, so this helper fits the faults whose answer
        // is still an object. The oversize, notJson and silence answers are compared as raw
        // strings.
        boost::property_tree::read_json(in, tree);
        return tree;
    }
    boost::asio::io_context io;
    std::unique_ptr<SimServerModel> model;
};

TEST(SimDiscoveryTest, AnswersWithItsPortAndItsInstrumentsAndEchoesTheId) {
    ThreeInstruments sim;
    const auto tree = sim.answer(SimDiscoveryFault::none);
    EXPECT_EQ(tree.get<std::string>("request"), "qo-discovery-answer");
    EXPECT_EQ(tree.get<std::string>("id"), "me-\"1");
    EXPECT_EQ(tree.get<std::string>("version"), "3");
    // A property tree keeps an array as children with empty keys, so the first server is the value
    // of the first child.
    const auto& server = tree.get_child("servers").front().second;
    EXPECT_EQ(server.get<int>("port"), 8004);
    std::vector<std::string> serials;
    for (const auto& device : server.get_child("devices")) {
        serials.push_back(device.second.get<std::string>("serial"));
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"dev1001", "dev2002", "dev3046"}));

    std::vector<SimNode*> changed;
    ASSERT_TRUE(sim.model->setStatus("dev2002", "Update in progress", changed));
    ASSERT_TRUE(sim.model->dropDevice("dev3046", changed));
    // A serial that no instrument has is reported with false.
    EXPECT_FALSE(sim.model->dropDevice("dev9", changed));
    const auto after = sim.answer(SimDiscoveryFault::none);
    const auto& devices = after.get_child("servers").front().second.get_child("devices");
    ASSERT_EQ(devices.size(), 2u);
    // With dev3046 dropped, dev1001 and dev2002 are left in their old order, so the second entry
    // is the one whose status was set.
    EXPECT_EQ(std::next(devices.begin())->second.get<std::string>("status"), "Update in progress");
    EXPECT_EQ(sim.model->list("/", 2).find("dev3046"), std::string::npos) << "a dropped device leaves /";
}

// A web server connects at the API level the answer names, so it must be one that the server's handshake
// takes.
TEST(SimDiscoveryTest, AnswersAnApiLevelItsServerConnectsAt) {
    ThreeInstruments sim;
    const auto level =
        sim.answer(SimDiscoveryFault::none).get_child("servers").front().second.get<int32_t>("apiVersion");
    // The level comes from the responder and the connection goes to a server started separately,
    // so the test fails if the two stop agreeing.
    test::SimulatedDataServer server;
    ConnectionStateImpl client;
    EXPECT_NO_THROW(client.connect("127.0.0.1", server.port(), static_cast<QOAPIVersion_enum>(level)));
}

TEST(SimDiscoveryTest, Faults) {
    ThreeInstruments sim;
    EXPECT_EQ(sim.answer(SimDiscoveryFault::wrongId).get<std::string>("id"), "someone-else");
    EXPECT_EQ(sim.answer(SimDiscoveryFault::version2).get<std::string>("version"), "2");
    EXPECT_EQ(sim.answer(SimDiscoveryFault::version4).get<std::string>("version"), "4");
    SimDiscoveryResponder responder(sim.io, *sim.model, 8004);
    responder.setFault(SimDiscoveryFault::oversize);
    EXPECT_EQ(responder.answerFor(discoveryRequest).size(), 5000u);
    responder.setFault(SimDiscoveryFault::notJson);
    EXPECT_EQ(responder.answerFor(discoveryRequest), "this is not JSON");
    responder.setFault(SimDiscoveryFault::silence);
    EXPECT_EQ(responder.answerFor(discoveryRequest), "");
    responder.setFault(SimDiscoveryFault::none);
    // A message of the answer type gets no reply, so responders that hear each other do not answer
    // back and forth.
    EXPECT_EQ(responder.answerFor("{\"request\": \"qo-discovery-answer\"}"), "")
        << "only requests are answered";
    EXPECT_EQ(responder.answerFor("garbage"), "");
    // This is 30000 arrays inside one another. A parser that recurses once per level could run out
    // of stack on it, hence the bound on depth before parsing.
    EXPECT_EQ(responder.answerFor(std::string(30000, '[') + std::string(30000, ']')), "")
        << "a request nested past the bound is not parsed";
    EXPECT_THROW(parseDiscoveryFault("loud"), std::invalid_argument);
}

TEST(SimDiscoveryTest, ReadsOfAPathFailUntilCleared) {
    ThreeInstruments sim;
    // The path is set in capitals and asked for in lower case, then cleared in lower case, so the
    // case of a path must not matter in either call.
    sim.model->failReads("/QO/DEVICES", true);
    EXPECT_TRUE(sim.model->readFails("/qo/devices"));
    sim.model->failReads("/qo/devices", false);
    EXPECT_FALSE(sim.model->readFails("/qo/devices"));
}

}  // namespace
}  // namespace kelvor
