/*
 * Checks what the root sends for its session dialog, and when. The fixture renders the index page,
 * which makes the dialog, and then finds it by its id. The tests set a parameter, send a command
 * or hand over due timers, and look for the effect in the next update answer, in the dialog or in
 * a listener. An answer takes the pending changes with it, so several tests take one first to
 * start from a page with nothing left to send.
 */
#include "session/HTMLObjectRoot.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include "RootTestSession.hpp"
#include "dialog/HTMLSessionDialog.hpp"

namespace kelvor::test {
namespace {

// A root with the shipped page resources and its session dialog made as the index page makes it.
class HTMLObjectRootDialogTest : public testing::Test {
protected:
    // The index page has to be rendered before the lookup, as that is what makes the dialog. The
    // cast gives null when the id is unknown or names another type, so the tests that use the
    // dialog assert it first.
    HTMLObjectRootDialogTest() {
        session.root->renderIndexHtml();
        dialog =
            std::dynamic_pointer_cast<HTMLSessionDialog>(session.ids.get(HTMLObjectRoot::kSessionDialogId));
    }

    // Declared before the dialog, so the dialog pointer is let go before the session is destroyed.
    RootTestSession session{nullptr, sourceDir().string() + "/resources"};
    std::shared_ptr<HTMLSessionDialog> dialog;
};

TEST_F(HTMLObjectRootDialogTest, WholePageCarriesTheFrameAndTheTablesFollowIt) {
    ASSERT_NE(dialog, nullptr) << "the factory made no session dialog";
    EXPECT_EQ(dialog->getParentId(), HTMLObjectRoot::kId);
    // Shown, as the session shows it once the data server is reached: the help link goes out too.
    session.subscription.set("/local/seshdialog/show", int64_t{1});

    const std::string answer = session.answer();
    const std::string pageStart = "<data childid=\"mainframe\" type=\"replace\">";
    const auto page = answer.find(pageStart);
    ASSERT_NE(page, std::string::npos) << answer;
    // The first closing tag after the start is taken as the end of the page. This holds only while
    // no other fragment is nested inside, which the search for "<data" below makes sure of.
    const auto pageEnd = answer.find("</data>", page);
    const std::string inside = answer.substr(page + pageStart.size(), pageEnd - page - pageStart.size());
    EXPECT_NE(inside.find("id=\"seshDialog\""), std::string::npos) << inside;
    EXPECT_NE(inside.find("id=\"dialogDevicesBody\""), std::string::npos);
    EXPECT_NE(inside.find("data-qodialog=\"seshDialog\""), std::string::npos);
    EXPECT_EQ(inside.find("<data"), std::string::npos) << "a fragment inside the page would show as text";
    const auto head = answer.find("<data childid=\"dialogDevicesHeader\"");
    ASSERT_NE(head, std::string::npos) << answer;
    EXPECT_GT(head, pageEnd) << "the table head must replace the frame's element, so it comes after the page";
}

// A whole page brings the dialog's frame with empty tables: the tables follow it again, not only after
// their next change.
TEST_F(HTMLObjectRootDialogTest, TablesFollowEveryWholePageAgain) {
    ASSERT_NE(dialog, nullptr);
    session.subscription.set("/local/seshdialog/show", int64_t{1});
    // Sends the first whole page, so the next answer has nothing pending.
    session.answer();
    EXPECT_EQ(session.answer().find("<data childid=\"dialogDevicesHeader\""), std::string::npos)
        << "nothing changed, nothing is sent";

    // Only the root is marked; the dialog's tables and help link have not changed and must still
    // be sent again.
    session.root->markChanged();
    const std::string answer = session.answer();
    const auto pageEnd = answer.find("</data>", answer.find("<data childid=\"mainframe\" type=\"replace\">"));
    ASSERT_NE(pageEnd, std::string::npos) << answer;
    for (const char* part : {"dialogDevicesHeader", "dialogDevicesBody", "dialogSettingsHeader",
                             "dialogSettingsBody", "seshDialogHelp"}) {
        SCOPED_TRACE(part);
        const auto sent = answer.find("<data childid=\"" + std::string(part) + "\"");
        ASSERT_NE(sent, std::string::npos) << answer;
        EXPECT_GT(sent, pageEnd);
    }
}

TEST_F(HTMLObjectRootDialogTest, DialogWordsReachOnlyTheDialog) {
    ASSERT_NE(dialog, nullptr);
    // Clears the first whole page, whose table heads would otherwise count for the first case.
    session.answer();
    struct Case {
        std::string command;
        bool reachesDialog;
    };
    // Both the word and the id must fit: the third case names the root instead of the dialog, the
    // fourth names the dialog with a word it does not know.
    const std::vector<Case> cases = {
        {"/?action=devicesort&id=seshDialog&data=1,ascending", true},
        {"/?action=seshsort&id=seshDialog&data=2,descending", true},
        {"/?action=devicesort&id=mainframe&data=1,ascending", false},
        {"/?action=nosuchword&id=seshDialog&data=1,ascending", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        session.root->link(c.command);
        const std::string answer = session.answer();
        // One head is enough, as the two sort words concern different tables. The answer is taken
        // inside the loop, so a head sent for one case is gone before the next.
        const bool headSent = answer.find("<data childid=\"dialogDevicesHeader\"") != std::string::npos ||
                              answer.find("<data childid=\"dialogSettingsHeader\"") != std::string::npos;
        EXPECT_EQ(headSent, c.reachesDialog) << answer;
    }
}

TEST_F(HTMLObjectRootDialogTest, TwoSecondTickRunsTheDialogsDeviceCheck) {
    ASSERT_NE(dialog, nullptr);
    const int32_t before = dialog->secondsToDeviceCheck();
    // Only the two-second flag is set, and the countdown drops by the 2 seconds that one tick
    // stands for.
    SessionTimers::Due due;
    due.twoSecond = true;
    session.root->showSessionTimers(due);
    session.answer();
    EXPECT_EQ(dialog->secondsToDeviceCheck(), before - 2);
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

using TimeListener = RecordingOwner<LocalParameterInt>;

// The session's clock reaches the elements that listen to it, on every request: the session time (the
// boxcar's overflow lamp goes out by it) and the one-second tick.
TEST_F(HTMLObjectRootDialogTest, TheSessionClockReachesItsListeners) {
    auto time = std::make_shared<TimeListener>(session.context.page);
    time->createLocalParameter(time->parameter, "/local/systemtime", int64_t{0}, &TimeListener::onChangeValue);
    auto tick = std::make_shared<TimeListener>(session.context.page);
    tick->createLocalParameter(tick->parameter, "/local/timers/onesecond", int64_t{0},
                               &TimeListener::onChangeValue);
    // Drops whatever the registration itself reported, so the records below hold just the clock's
    // calls.
    session.answer();
    time->calls.clear();
    tick->calls.clear();

    // Two requests, at 0.4 s and 1.4 s. Only the second lies past 1,000,000 microseconds and
    // carries the one-second flag, so the time is heard twice and the tick once.
    for (const int64_t microseconds : {400'000, 1'400'000}) {
        SessionTimers::Due due;
        due.systemTimeUs = microseconds;
        due.oneSecond = microseconds > 1'000'000;
        session.root->showSessionTimers(due);
        session.answer();
    }
    EXPECT_EQ(time->calls, (std::vector<TimeListener::Call>{{"/local/systemtime", 400'000},
                                                             {"/local/systemtime", 1'400'000}}));
    EXPECT_EQ(tick->calls, (std::vector<TimeListener::Call>{{"/local/timers/onesecond", 1}}));
}

}  // namespace
}  // namespace kelvor::test
