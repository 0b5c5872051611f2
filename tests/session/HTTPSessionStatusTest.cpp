/*
 * Checks how a session status turns message requests from the page into a bounded list of typed
 * messages, and how it takes the id of the session before it. In a parsed request the format field
 * decides between a message kind and that previous id. Ids are then tried directly through the
 * setter, messages through addMessage(), and the errors among them come back as one text. Each
 * test builds its own status objects, so the order of the tests does not matter.
 */
#include "session/HTTPSessionStatus.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(HTTPSessionStatus, ParsesMessagesAndThePreviousSession) {
    HTTPSessionStatus status("12");
    status.parse("/message?action=set&format=error&data=disk%20full");
    status.parse("/message?action=set&format=warning&data=slow");
    status.parse("/message?action=set&format=message&data=hello");
    // An unknown format, empty data and a request without a query add nothing, so six calls leave
    // three messages.
    status.parse("/message?action=set&format=other&data=ignored");
    status.parse("/message?action=set&format=error&data=");
    status.parse("/message");
    // An assertion, since the indexing below needs three entries.
    ASSERT_EQ(status.messages().size(), 3u);
    EXPECT_EQ(status.messages()[0].kind, HTTPSessionStatus::error);
    EXPECT_EQ(status.messages()[0].text, "disk full");
    EXPECT_EQ(status.messages()[1].kind, HTTPSessionStatus::warning);
    EXPECT_EQ(status.messages()[2].kind, HTTPSessionStatus::message);

    status.parse("/message?action=set&format=previousSessionId&data=9");
    EXPECT_EQ(status.previousSession(), std::make_pair(true, std::string("9")));
}

TEST(HTTPSessionStatus, OnlyAnOlderSessionCounts) {
    struct Case {
        std::string own;
        std::string previous;
        bool counts;
    };
    // Ids compare as numbers: as text "9" would sort after "10", and "10" before "2". An equal id
    // does not count, and a sign is accepted.
    for (const Case& c :
         {Case{"10", "9", true}, Case{"10", "10", false}, Case{"10", "11", false}, Case{"2", "10", false},
          Case{"7", "12", false}, Case{"7", "3", true}, Case{"7", "-1", true}, Case{"7", "+3", true}}) {
        HTTPSessionStatus status(c.own);
        status.setPreviousSession(c.previous);
        EXPECT_EQ(status.previousSession().first, c.counts) << c.own << " after " << c.previous;
        // The text is kept as given even when it does not count, so "+3" keeps its sign.
        EXPECT_EQ(status.previousSession().second, c.previous);
    }
}

TEST(HTTPSessionStatus, AnIdThatIsNoNumberLeavesThePreviousSession) {
    HTTPSessionStatus status("10");
    status.setPreviousSession("4");
    // The last id has twenty digits, more than 64 bits can hold.
    for (const char* id : {"", "x", "4x", " 4", "99999999999999999999"}) {
        status.setPreviousSession(id);
        EXPECT_EQ(status.previousSession(), std::make_pair(true, std::string("4"))) << id;
    }
    // With an own id that is no number there is nothing to compare with, so the pair stays at its
    // initial state.
    HTTPSessionStatus unnumbered("main");
    unnumbered.setPreviousSession("1");
    EXPECT_EQ(unnumbered.previousSession(), std::make_pair(false, std::string()));
}

TEST(HTTPSessionStatus, KeepsTheNewestMessagesAndCutsLongTexts) {
    HTTPSessionStatus status("1");
    // Five more than fit: m0 to m4 drop out and m5 becomes the oldest.
    for (std::size_t i = 0; i < HTTPSessionStatus::kMaxMessages + 5; ++i) {
        status.addMessage(HTTPSessionStatus::error, "m" + std::to_string(i));
    }
    ASSERT_EQ(status.messages().size(), HTTPSessionStatus::kMaxMessages);
    EXPECT_EQ(status.messages().front().text, "m5");
    EXPECT_EQ(status.messages().back().text, "m" + std::to_string(HTTPSessionStatus::kMaxMessages + 4));

    // A two-byte character across the limit is not split.
    const std::string longText = std::string(HTTPSessionStatus::kMaxMessageLength - 1, 'a') + "\xC3\xA4tail";
    status.addMessage(HTTPSessionStatus::warning, longText);
    // The limit falls between the character's two bytes, so the cut moves back by one; the mark
    // comes on top of the kept text.
    EXPECT_EQ(status.messages().back().text,
              std::string(HTTPSessionStatus::kMaxMessageLength - 1, 'a') + HTTPSessionStatus::kCutMark);
    const std::string exact(HTTPSessionStatus::kMaxMessageLength, 'b');
    status.addMessage(HTTPSessionStatus::warning, exact);
    EXPECT_EQ(status.messages().back().text, exact);
}

TEST(HTTPSessionStatus, PreviousSessionMessagesAreTheErrorsInOrder) {
    HTTPSessionStatus status("3");
    status.addMessage(HTTPSessionStatus::error, "first");
    status.addMessage(HTTPSessionStatus::message, "HTTP session stopped due to timeout");
    status.addMessage(HTTPSessionStatus::warning, "careful");
    status.addMessage(HTTPSessionStatus::error, "second");
    // An error without text yields no line in the result.
    status.addMessage(HTTPSessionStatus::error, "");
    EXPECT_EQ(status.previousSessionMessages(),
              "[Previous Session Error] first\n[Previous Session Error] second\n");

    HTTPSessionStatus onlyWarnings("4");
    onlyWarnings.addMessage(HTTPSessionStatus::warning, "careful");
    EXPECT_EQ(onlyWarnings.previousSessionMessages(), "");
}

}  // namespace
}  // namespace kelvor
