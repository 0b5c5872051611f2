#include "session/HTTPSessionStatus.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(HTTPSessionStatus, ParsesMessagesAndThePreviousSession) {
    HTTPSessionStatus status("12");
    status.parse("/message?action=set&format=error&data=disk%20full");
    status.parse("/message?action=set&format=warning&data=slow");
    status.parse("/message?action=set&format=message&data=hello");
    status.parse("/message?action=set&format=other&data=ignored");
    status.parse("/message?action=set&format=error&data=");
    status.parse("/message");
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
    for (const Case& c : {Case{"10", "9", true}, Case{"10", "10", false}, Case{"10", "11", false},
                          Case{"2", "10", false}, Case{"10", "", false}, Case{"10", "x", false}}) {
        HTTPSessionStatus status(c.own);
        status.setPreviousSession(c.previous);
        EXPECT_EQ(status.previousSession().first, c.counts) << c.own << " after " << c.previous;
        EXPECT_EQ(status.previousSession().second, c.previous);
    }
}

TEST(HTTPSessionStatus, PreviousSessionMessagesAreTheErrorsInOrder) {
    HTTPSessionStatus status("3");
    status.addMessage(HTTPSessionStatus::error, "first");
    status.addMessage(HTTPSessionStatus::message, "HTTP session stopped due to timeout");
    status.addMessage(HTTPSessionStatus::warning, "careful");
    status.addMessage(HTTPSessionStatus::error, "second");
    status.addMessage(HTTPSessionStatus::error, "");
    EXPECT_EQ(status.previousSessionMessages(),
              "[Previous Session Error] first\n[Previous Session Error] second\n");
}

}  // namespace
}  // namespace kelvor
