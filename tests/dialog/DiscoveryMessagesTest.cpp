/*
 * Checks the text side of discovery without a network: how a request is written, how an answer is
 * read into structs, and how texts are repaired before parsing or cut before logging. Most answer
 * tests go through a helper that gives each call a fresh budget. Tests about ignored messages or
 * used-up budgets call the reader directly, because they need its empty result or what is left of
 * the budget.
 */
#include "dialog/DiscoveryLimits.hpp"
#include "base/JsonParser.hpp"
#include "dialog/DiscoveryMessages.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace kelvor {
namespace {

// Turns the empty result for a foreign message into an exception, so tests can use the answer
// without checking it first. Broken JSON raises the parser's own exception instead.
DiscoveryAnswer readAnswer(const std::string& text) {
    DiscoveryBudget budget = DiscoveryBudget::perCycle();
    auto answer = readDiscoveryAnswer(text, budget);
    if (!answer) {
        throw std::runtime_error("not an answer");
    }
    return *answer;
}

// The fields are pasted between the braces as they are, raw line feeds included. They must form a
// valid member list without a trailing comma.
std::string answerWithServer(const std::string& serverFields) {
    return R"({"request": "qo-discovery-answer", "version": 3, "id": "x", "servers": [{)" + serverFields +
           "}]}";
}

TEST(DiscoveryRequestTest, WritesTheSevenLinesByteForByte) {
    // The 0 after the id leaves out the minDiscoveryVersion line; the next test passes 7 and gets
    // it. Empty lists are still written, with two spaces between the brackets.
    const DiscoveryRequest request{"qo-discovery-request", 3, "host-1234", 0, {}, {}};
    EXPECT_EQ(request.toJson(),
              "{\n"
              "\"request\": \"qo-discovery-request\",\n"
              "\"version\": \"3\",\n"
              "\"id\": \"host-1234\",\n"
              "\"devices\": [  ],\n"
              "\"servers\": [  ]\n"
              "}");
}

TEST(DiscoveryRequestTest, EscapesLineFeedQuoteAndBackslashSoTheRequestStaysJson) {
    DiscoveryRequest request{"qo-discovery-request", 3, "a\"b\\c\nd", 7, {"dev1", "dev2"}, {}};
    const std::string json = request.toJson();
    EXPECT_NE(json.find("\"id\": \"a\\\"b\\\\c\\nd\""), std::string::npos);
    EXPECT_NE(json.find("\"minDiscoveryVersion\": \"7\""), std::string::npos);
    EXPECT_NE(json.find("\"devices\": [ \"dev1\", \"dev2\" ]"), std::string::npos);
    // Reading the text back with an independent parser shows that the escapes also decode to the
    // original id.
    std::istringstream in(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    EXPECT_EQ(tree.get<std::string>("id"), "a\"b\\c\nd");
}

TEST(DiscoveryNumberTest, ConvertsLikeTheProtocolAsks) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    // One leading sign is accepted, and a negative number wraps: -1 becomes 4294967295, the
    // largest 32-bit value. One more than that is refused, not wrapped. Spaces, fractions, hex and
    // a second sign are refused, and leading zeros do not mean octal: 00012 is 12.
    const Case cases[] = {{"3", 3},           {"+4", 4},    {"-1", 4294967295u}, {"4294967295", 4294967295u},
                          {"4294967296", {}}, {"", {}},     {"-", {}},           {" 3", {}},
                          {"3.0", {}},        {"0x10", {}}, {"--1", {}},         {"00012", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDiscoveryNumber(c.text), c.value);
    }
}

TEST(DiscoveryAnswerTest, ConvertsHeaderAndServerFields) {
    struct Case {
        std::string name;
        std::string text;
        std::uint32_t version;
        bool versionValid;
        std::uint16_t port;
    };
    const std::string head = R"({"request": "qo-discovery-answer", "id": "x", )";
    // Numbers may come as JSON numbers or as text. A missing version is 0 and still valid, while
    // "three" is 0 and marked invalid. Port 70000 is above 65535 and becomes 0, not the 4464 that
    // cutting it to 16 bits would give.
    const Case cases[] = {
        {"number 3", head + R"("version": 3, "servers": [{"port": 8004}]})", 3, true, 8004},
        {"text 3", head + R"("version": "3", "servers": [{"port": "8004"}]})", 3, true, 8004},
        {"missing version and port", head + R"("servers": [{}]})", 0, true, 0},
        {"-1 is a newer server", head + R"("version": "-1", "servers": [{"port": 70000}]})", 4294967295u,
         true, 0},
        {"not a number", head + R"("version": "three", "servers": [{"port": "x"}]})", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiscoveryAnswer answer = readAnswer(c.text);
        EXPECT_EQ(answer.version, c.version);
        EXPECT_EQ(!answer.invalidVersion.has_value(), c.versionValid);
        ASSERT_EQ(answer.servers.size(), 1u);
        EXPECT_EQ(answer.servers[0].port, c.port);
    }
}

TEST(DiscoveryAnswerTest, ReadsDeviceEntriesWithTheirDefaults) {
    // Only the first device gives every field. In the others "yes" cannot be read as false and
    // leaves the device available, while the text "0" makes it unavailable.
    const DiscoveryAnswer answer = readAnswer(answerWithServer(
        R"("type": "dataserver", "apiVersion": "6", "addresses": ["10.0.0.9"], "devices": [
            {"serial": "dev3046", "type": "RQIA", "interfaces": ["USB", "1GbE"], "connected": "USB",
             "available": false, "owner": "me", "status": "Connected", "options": "IA"},
            {"serial": "dev2", "available": "yes"},
            {"serial": "dev3", "available": "0"}])"));
    ASSERT_EQ(answer.servers.size(), 1u);
    const DiscoveryServerEntry& server = answer.servers[0];
    EXPECT_EQ(server.type, "dataserver");
    EXPECT_EQ(server.apiVersion, 6u);
    EXPECT_EQ(server.addresses, std::vector<std::string>{"10.0.0.9"});
    ASSERT_EQ(server.devices.size(), 3u);
    // The third member has no field in this answer and stays empty.
    EXPECT_EQ(server.devices[0],
              (DiscoveryDeviceEntry{
                  "dev3046", "RQIA", "", {"USB", "1GbE"}, "USB", false, "me", "Connected", "IA"}));
    EXPECT_TRUE(server.devices[1].available);
    EXPECT_TRUE(server.devices[1].interfaces.empty());
    EXPECT_FALSE(server.devices[2].available);
}

TEST(DiscoveryAnswerTest, AStringOverTwoLinesKeepsItsLineFeed) {
    // JSON forbids a raw line feed inside a string, so the reader has to escape it before parsing
    // for the status to arrive unchanged.
    const DiscoveryAnswer answer =
        readAnswer(answerWithServer("\"devices\": [{\"status\": \"first\nsecond\"}]"));
    EXPECT_EQ(answer.servers.at(0).devices.at(0).status, "first\nsecond");
    // Of the three line feeds only the one inside the quoted key is escaped; the two between
    // tokens stay as they are.
    EXPECT_EQ(escapeNewlinesInQuotes("{\n\"a\n\": \"b\"\n}"), "{\n\"a\\n\": \"b\"\n}");
}

// An escaped quote does not end a string; an escaped backslash before a quote does.
TEST(DiscoveryAnswerTest, EscapedQuotesStayInsideTheirString) {
    // On the wire the status has escaped quotes around a raw line feed, and the owner ends in an
    // escaped backslash right before its closing quote.
    const DiscoveryAnswer answer = readAnswer(
        answerWithServer("\"devices\": [{\"status\": \"say \\\"hi\nthere\\\"\", \"owner\": \"a\\\\\"}]"));
    const DiscoveryDeviceEntry& device = answer.servers.at(0).devices.at(0);
    EXPECT_EQ(device.status, "say \"hi\nthere\"");
    EXPECT_EQ(device.owner, "a\\");

    struct Case {
        const char* text;
        const char* escaped;
    };
    // In the first text the escaped quote leaves the string open, so the line feed after it is
    // escaped and the last one is not. In the second the two backslashes form a pair, the quote
    // closes the string and the line feed stays. In the third, two of the three backslashes pair
    // up and the last escapes the quote, so the line feed is still inside.
    for (const Case& c :
         {Case{"\"a\\\"\nb\"\n", "\"a\\\"\\nb\"\n"}, Case{"\"a\\\\\"\n\"b\"", "\"a\\\\\"\n\"b\""},
          Case{"\"\\\\\\\"\n\"", "\"\\\\\\\"\\n\""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escapeNewlinesInQuotes(c.text), c.escaped);
    }
}

// Valid JSON of another type, or with no type at all, gives an empty result. Text that cannot be
// parsed raises, so callers must handle both outcomes.
TEST(DiscoveryAnswerTest, OtherMessageTypesAreIgnoredAndBrokenJsonRaises) {
    DiscoveryBudget budget = DiscoveryBudget::perCycle();
    EXPECT_FALSE(readDiscoveryAnswer(R"({"request": "qo-discovery-request"})", budget));
    EXPECT_FALSE(readDiscoveryAnswer(R"({"version": 3})", budget));
    EXPECT_THROW(readDiscoveryAnswer("{\"request\": ", budget), boost::property_tree::ptree_error);
    EXPECT_THROW(readDiscoveryAnswer("<html/>", budget), boost::property_tree::ptree_error);
}

TEST(DiscoveryAnswerTest, UntrustedAnswersAreCappedPerCycle) {
    const std::string longText(1000, 'a');
    const DiscoveryAnswer cut = readAnswer(answerWithServer(R"("type": ")" + longText + R"(")"));
    EXPECT_EQ(cut.servers.at(0).type.size(), DiscoveryLimits::maxTextBytes);

    // Room for two servers and three devices. The first server takes two devices, the second takes
    // c and loses d, and the third is dropped although it has no devices. The reader counts the
    // budget down in place, so the caller can pass the same one on to the next answer of a cycle.
    DiscoveryBudget budget{2, 3};
    const std::string text = R"({"request": "qo-discovery-answer", "servers": [
        {"devices": [{"serial": "a"}, {"serial": "b"}]}, {"devices": [{"serial": "c"}, {"serial": "d"}]},
        {"devices": []}]})";
    const auto answer = readDiscoveryAnswer(text, budget);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->servers.size(), 2u);
    EXPECT_EQ(answer->servers[0].devices.size(), 2u);
    EXPECT_EQ(answer->servers[1].devices.size(), 1u);
    EXPECT_EQ(budget.servers, 0u);
    EXPECT_EQ(budget.devices, 0u);
}

TEST(DiscoveryAnswerTest, LoggedTextsAreCutAndControlCharactersEscaped) {
    // Each control character becomes a backslash, an x and two hex digits, so a logged text cannot
    // start a new line.
    EXPECT_EQ(loggableText("a\nb\x01\x7f"), "a\\x0ab\\x01\\x7f");
    EXPECT_EQ(loggableText(std::string(300, 'z')).size(), DiscoveryLimits::maxTextBytes);
}

}  // namespace
}  // namespace kelvor
