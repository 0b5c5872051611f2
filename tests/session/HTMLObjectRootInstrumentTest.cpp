/*
 * Sends set commands through the root to a simulated data server and checks both ends: what the
 * instrument holds, read back over the connection, and what the page is told in its update
 * answers. A poll brings instrument values into the page's tree and the next answer shows them, so
 * tests that wait for a value alternate the two. Entries that cannot be read are refused before
 * they reach the instrument, while writes the instrument itself refuses are rolled back on the
 * page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "RootTestSession.hpp"
#include "base/LogCapture.hpp"
#include "daq/DAQConnection.hpp"
#include "model/LocalParameters.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLObjectEdit.hpp"

namespace kelvor::test {
namespace {

// Writes to instrument paths, against the simulated data server.
class HTMLObjectRootInstrumentTest : public testing::Test {
protected:
    // Runs after the members are built, so the session is made with a connection that is not yet
    // connected.
    HTMLObjectRootInstrumentTest() { connection.connect(); }

    bool logged(const std::string& text) const {
        for (const std::string& record : log.records()) {
            if (record.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Update answers of the page, each after a poll of the instrument, until `done` holds for their text
    // or 200 turns passed; all of them.
    std::string answersUntil(RootTestSession& page, const std::function<bool(const std::string&)>& done) {
        // The texts add up over the turns, so one sent early still counts later. The condition is
        // checked before each turn, first on the empty text. Running out of turns raises nothing,
        // so callers have to check the result.
        std::string answers;
        for (int turn = 0; turn < 200 && !done(answers); ++turn) {
            connection.poll(0.01, 10, page.tree, 0, 1);
            answers += page.answer();
        }
        return answers;
    }
    // Until the answers hold every one of the texts.
    std::string answersUntil(RootTestSession& page, std::initializer_list<std::string> expected) {
        // Copying an initializer_list does not copy its strings. They live until the caller's full
        // expression ends, which is long enough because the condition is used only within this
        // call.
        return answersUntil(page, [expected](const std::string& answers) {
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& text) {
                return answers.find(text) != std::string::npos;
            });
        });
    }

    // The order matters: the connection needs the server's port and the session the connection's
    // address. Destruction runs the other way, so the server outlives both.
    SimulatedDataServer server;
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
    RootTestSession session{&connection};
    LogCapture log{logging::warning};
};

TEST_F(HTMLObjectRootInstrumentTest, SetWritesEachPathInItsFormat) {
    session.root->link(
        "/?action=set&path=/dev1001/sigouts/0/add,/dev1001/sigouts/0/diff&format=int&data=1,0");
    session.root->link("/?action=set&path=/dev1001/oscs/0/freq&format=double&data=12345.5");
    session.root->link("/?action=set&path=/dev1001/sigouts/1/on&format=bool&data=0");
    EXPECT_EQ(connection.getInt("/dev1001/sigouts/0/add"), 1);
    EXPECT_EQ(connection.getInt("/dev1001/sigouts/0/diff"), 0);
    EXPECT_DOUBLE_EQ(connection.getDouble("/dev1001/oscs/0/freq"), 12345.5);
    EXPECT_EQ(connection.getInt("/dev1001/sigouts/1/on"), 0);
}

TEST_F(HTMLObjectRootInstrumentTest, UnreadableValueIsToldBesideItsFieldAndTheInstrumentKeepsItsValue) {
    connection.setInt("/dev1001/sigouts/0/add", 1);
    // One path before the data: the whole "1,2" is the value, which is no integer.
    EXPECT_NO_THROW(
        session.root->link("/?action=set&path=/dev1001/sigouts/0/add&id=add&format=int&data=1,2"));
    EXPECT_TRUE(logged("Refused the entry for /dev1001/sigouts/0/add"));
    const std::string told =
        "<data childid=\"add\" type=\"refused\">\"1,2\" is not a number (an SI prefix may follow it, as in "
        "100k or 2.5m).</data>";
    EXPECT_NE(session.answer().find(told), std::string::npos);
    EXPECT_EQ(connection.getInt("/dev1001/sigouts/0/add"), 1);

    // A path the instrument does not have raises nothing either; the failure goes to the log.
    EXPECT_NO_THROW(session.root->link("/?action=set&path=/dev1001/nothing/here&format=double&data=1"));
    EXPECT_TRUE(logged("Could not set value on device path '/dev1001/nothing/here'."));
}

TEST_F(HTMLObjectRootInstrumentTest, NumbersTypedWithAnSIPrefixReachTheInstrumentAsNumbers) {
    const struct {
        const char* path;
        const char* typed;
        double value;
    } cases[] = {
        {"/dev1001/oscs/0/freq", "150k", 150e3},
        {"/dev1001/oscs/0/freq", "2.5M", 2.5e6},
        {"/dev1001/auxouts/0/offset", "-250m", -0.25},
    };
    // The case of the prefix counts: 2.5M is 2.5 million, while -250m is -0.25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        session.root->link(std::string("/?action=set&path=") + c.path + "&id=field&format=double&data=" + c.typed);
        EXPECT_DOUBLE_EQ(connection.getDouble(c.path), c.value);
    }
    // What is not a finite number never reaches the instrument.
    for (const char* typed : {"NaN", "inf", "-infinity", "1e999"}) {
        SCOPED_TRACE(typed);
        session.root->link(std::string("/?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=") + typed);
        EXPECT_NE(session.answer().find("<data childid=\"freq\" type=\"refused\">"), std::string::npos);
        // Still the 2.5M from the second case above, since the third wrote to another path.
        EXPECT_DOUBLE_EQ(connection.getDouble("/dev1001/oscs/0/freq"), 2.5e6);
    }
}

TEST_F(HTMLObjectRootInstrumentTest, ControlWithoutElementShowsTheValueTheInstrumentTook) {
    // The simulator keeps the rate within its range: the page must show what the instrument took.
    session.root->link("/?action=set&path=/dev1001/demods/0/rate&id=rate&format=double&data=5e9");
    session.root->link("/?action=set&path=/dev1001/sigouts/0/on&id=on&format=int&data=1");
    // Waits for both controls, as their values may arrive in different answers. The rate comes
    // back as 1600000 although 5e9 was asked for.
    const std::string answers =
        answersUntil(session, {"<data childid=\"on\" type=\"int\">1</data>", ">1600000<"});
    EXPECT_NE(answers.find("<data childid=\"rate\" type=\"double\">1600000</data>\n"), std::string::npos)
        << answers;
    // The answers are searched as a whole, so the value asked for must not show up even briefly
    // before the one the instrument took.
    EXPECT_EQ(answers.find("5000000000"), std::string::npos) << answers;
    connection.poll(0.01, 10, session.tree, 0, 1);
    EXPECT_EQ(session.answer().find("childid=\"rate\""), std::string::npos) << "told once";

    // An element of the server stands for its own values.
    session.addElement("plot");
    session.answer();
    // This id names an element of the page, so no value is sent for it, but the write itself still
    // reaches the instrument.
    session.root->link("/?action=set&path=/dev1001/demods/0/rate&id=plot&format=double&data=100");
    connection.poll(0.01, 10, session.tree, 0, 1);
    EXPECT_EQ(session.answer().find("childid=\"plot\" type"), std::string::npos);
    EXPECT_DOUBLE_EQ(connection.getDouble("/dev1001/demods/0/rate"), 100.0);
}

// A write the instrument refuses goes through the node's handler on every road: the handler keeps the
// instrument's value, the control shows it again and the user is told why.
TEST_F(HTMLObjectRootInstrumentTest, RefusedWriteIsRolledBackAndTold) {
    constexpr const char* freq = "/dev1001/oscs/0/freq";
    const std::string told = "The instrument refused the new value of /dev1001/oscs/0/freq (setDouble): ";
    const std::string shown = "<data childid=\"freq\" type=\"double\">1000</data>";
    struct Road {
        const char* name;
        bool element;
    };
    for (const Road& road : {Road{"a control no element stands for", false}, Road{"an edit element", true}}) {
        SCOPED_TRACE(road.name);
        RootTestSession page(&connection);
        // The connection is shared by both roads and the first leaves it at 3000, so each starts
        // again from 1000.
        connection.setDouble(freq, 1000.0);
        if (road.element) {
            page.root->addChild(
                std::make_shared<impl::HTMLObjectEdit>("freq", "double", "mainframe", page.context.page,
                                                       page.context.instrument),
                {freq});
        } else {
            // With no element, a set of the value already there is what ties the control's id to
            // the path.
            page.root->link("/?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=1000");
        }
        // Waits for the control's text and the page's own value alike, so the rollback below has a
        // known 1000 to go back to.
        const std::string shownFirst = answersUntil(page, [&](const std::string& answers) {
            return answers.find(shown) != std::string::npos && page.subscription.getDouble(freq) == 1000.0;
        });
        ASSERT_DOUBLE_EQ(page.subscription.getDouble(freq), 1000.0) << shownFirst;

        // The error goes to the next request the server gets, so nothing else may use the
        // connection between this line and the set.
        server.replyNextWithError(0x8014);
        page.root->link("/?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=2000");
        // Taken without a poll: the reason and the old value must both be in the very next answer.
        const std::string answer = page.answer();
        EXPECT_NE(answer.find(told), std::string::npos) << answer;
        EXPECT_NE(answer.find(shown), std::string::npos) << answer;
        EXPECT_DOUBLE_EQ(page.subscription.getDouble(freq), 1000.0);
        EXPECT_DOUBLE_EQ(connection.getDouble(freq), 1000.0);

        page.root->link("/?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=3000");
        EXPECT_DOUBLE_EQ(connection.getDouble(freq), 3000.0) << "an accepted write";
        // Read without a poll as well, so an accepted value is in the page's tree as soon as the
        // command returns.
        EXPECT_DOUBLE_EQ(page.subscription.getDouble(freq), 3000.0);
    }
}

TEST_F(HTMLObjectRootInstrumentTest, FooterShowsTheScriptLineOfTheLastCommand) {
    struct Footer : CallbackRegistrator {
        using CallbackRegistrator::CallbackRegistrator;
        std::shared_ptr<LocalParameterString> text;
    };
    // The path has to be registered before the batch runs, so that the footer line has a parameter
    // to go to.
    const auto footer = std::make_shared<Footer>(session.context.page);
    footer->createLocalParameter(footer->text, "/local/footermessage", std::string());
    const auto logFile = std::filesystem::temp_directory_path() / "kelvor-root-api-log.txt";
    connection.logOn(0xFFFF, logFile.string());

    session.root->processCommandBatch(
        "?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=2000");
    const std::string line = session.subscription.getString("/local/footermessage");
    std::filesystem::remove(logFile);
    EXPECT_NE(line.find("/dev1001/oscs/0/freq"), std::string::npos) << line;
    EXPECT_NE(line.find("2000"), std::string::npos) << "the write, not the control's subscription: " << line;
}

}  // namespace
}  // namespace kelvor::test
