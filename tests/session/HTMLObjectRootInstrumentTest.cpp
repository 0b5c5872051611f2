#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RootTestSession.hpp"
#include "base/LogCapture.hpp"
#include "daq/DAQConnection.hpp"
#include "model/LocalParameters.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor::test {
namespace {

// Writes to instrument paths, against the simulated data server.
class HTMLObjectRootInstrumentTest : public testing::Test {
protected:
    HTMLObjectRootInstrumentTest() { connection.connect(); }

    bool logged(const std::string& text) const {
        for (const std::string& record : log.records()) {
            if (record.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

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

TEST_F(HTMLObjectRootInstrumentTest, UnreadableValueIsAWarningAndTheValueIsAskedFor) {
    // One path before the data: the whole "1,2" is the value, which is no integer.
    EXPECT_NO_THROW(session.root->link("/?action=set&path=/dev1001/sigouts/0/add&format=int&data=1,2"));
    EXPECT_TRUE(logged("Warning: Bad lexical cast for element '1,2'."));
    EXPECT_EQ(connection.trackedAsyncRequests(), 1u) << "the value is asked for again";
    EXPECT_NO_THROW(session.root->link("/?action=set&path=/dev1001/nothing/here&format=double&data=1"));
    EXPECT_TRUE(logged("Could not set value on device path '/dev1001/nothing/here'."));
}

TEST_F(HTMLObjectRootInstrumentTest, ControlWithoutElementGetsTheValueTheInstrumentTook) {
    // The simulator keeps the rate within its range: the page must show what the instrument took.
    session.answer();
    session.root->link("/?action=set&path=/dev1001/demods/0/rate&id=rate&format=double&data=5e9");
    session.root->link("/?action=set&path=/dev1001/sigouts/0/on&id=on&format=int&data=1");
    const std::string answer = session.answer();
    EXPECT_NE(answer.find("<data childid=\"rate\" type=\"double\">1600000</data>\n"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find("<data childid=\"on\" type=\"int\">1</data>\n"), std::string::npos) << answer;
    EXPECT_EQ(session.answer().find("childid=\"rate\""), std::string::npos) << "told once";

    // An element of the server stands for its own values.
    session.addElement("plot");
    session.answer();
    session.root->link("/?action=set&path=/dev1001/demods/0/rate&id=plot&format=double&data=100");
    EXPECT_EQ(session.answer().find("childid=\"plot\""), std::string::npos);
}

// A write the instrument refuses is told with the text the path subscription's handlers use, and the
// control gets back the value the instrument kept.
TEST_F(HTMLObjectRootInstrumentTest, RefusedWriteIsRolledBackAndTold) {
    constexpr const char* freq = "/dev1001/oscs/0/freq";
    connection.setDouble(freq, 1000.0);
    session.answer();
    server.replyNextWithError(0x8014);
    session.root->link("/?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=2000");
    const std::string answer = session.answer();
    EXPECT_NE(answer.find("The instrument refused the new value of /dev1001/oscs/0/freq (setDouble): "),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("<data childid=\"freq\" type=\"double\">1000</data>"), std::string::npos) << answer;
    EXPECT_DOUBLE_EQ(connection.getDouble(freq), 1000.0);
}

TEST_F(HTMLObjectRootInstrumentTest, FooterShowsTheScriptLineOfTheLastCommand) {
    struct Footer : CallbackRegistrator {
        using CallbackRegistrator::CallbackRegistrator;
        std::shared_ptr<LocalParameterString> text;
    };
    const auto footer = std::make_shared<Footer>(&session.context);
    footer->createLocalParameter(footer->text, "/local/footermessage", std::string());
    const auto logFile = std::filesystem::temp_directory_path() / "kelvor-root-api-log.txt";
    connection.logOn(0xFFFF, logFile.string());

    session.root->processCommandBatch(
        "?action=set&path=/dev1001/oscs/0/freq&id=freq&format=double&data=2000");
    const std::string line = session.subscription.getString("/local/footermessage");
    EXPECT_NE(line.find("/dev1001/oscs/0/freq"), std::string::npos) << line;
    std::ostringstream written;
    written << std::ifstream(logFile).rdbuf();
    std::filesystem::remove(logFile);
    EXPECT_EQ(written.str().find("get"), std::string::npos) << "the read-back is not logged:\n"
                                                            << written.str();
}

}  // namespace
}  // namespace kelvor::test
