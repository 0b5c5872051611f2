#include "session/HTTPSession.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "base/DownloadBody.hpp"
#include "base/Exception.hpp"
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SubscriberBase.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "session/DynamicColumnLayout.hpp"
#include "session/HTTPSessionImpl.hpp"
#include "session/RootParameters.hpp"
#include "session/SessionLimits.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {
namespace {

using test::SimulatedDataServer;
using namespace std::chrono_literals;

const std::string resources = test::sourceDir().string() + "/resources";
const std::string emptyAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML "
    "1.1 "
    "plus MathML 2.0 plus SVG 1.1//EN\" \"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd\">\n"
    "<qo>\n</qo>\n";

// Sessions write their preferences and logs: each test process keeps them in a folder of its own.
const std::string& userFolder() {
    static const test::TempFolder folder;
    return folder.path().native();
}

WebServerProperties properties(uint16_t serverPort, bool discovery,
                               const std::string& resourcePath = resources) {
    return WebServerProperties("127.0.0.1", {8006}, false, discovery, "127.0.0.1", serverPort, resourcePath,
                               userFolder() + "/setting", userFolder() + "/data", 255, 5);
}

// With discovery on a session connects nothing, which keeps these tests away from any data server.
WebServerProperties offline() {
    return properties(1, true);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

const std::string emptyPage =
    emptyAnswer.substr(0, emptyAnswer.size() - 6) +
    "<data childid=\"mainframe\" type=\"replace\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<div id=\"mainframe\" class=\"mainframe\"></div>\n</html>\n</data>\n</qo>\n";

std::string poll(HTTPSession& session, const std::string& batch = "") {
    HTTPSession::BinaryOutput binary;
    return session.pollUpdates(binary, batch);
}

std::string messageFragment(const std::string& text) {
    return "<data childid=\"qoStatus\" type=\"replace\">" + text + "</data>\n";
}

TEST(HTTPSession, StartPageCarriesIdTokenAndSwitch) {
    const auto settings = offline();
    HTTPSession session(&settings, "17", nullptr, nullptr);
    std::stringstream page;
    session.init(page, "default_ui");
    EXPECT_NE(page.str().find(R"(data-session-id="17")"), std::string::npos);
    EXPECT_NE(page.str().find(R"(data-session-token=")" + session.getToken() + R"(")"), std::string::npos);
    EXPECT_NE(page.str().find(R"(data-websocket="false")"), std::string::npos);
    EXPECT_EQ(session.getToken().size(), 32u);

    HTTPSession other(&settings, "18", nullptr, nullptr);
    EXPECT_NE(other.getToken(), session.getToken());
}

// Resources with the configuration files copied from the project's, and the start page only when asked.
std::string resourceCopy(const test::TempFolder& folder, bool withStartPage) {
    namespace fs = std::filesystem;
    for (const char* file : {"doRuzoConfig.xml", "localization.xml", "qoSignalProps.xml"}) {
        fs::copy_file(fs::path(resources) / file, folder.path() / file);
    }
    if (withStartPage) {
        fs::copy(fs::path(resources) / "templates", folder.path() / "templates", fs::copy_options::recursive);
    }
    return folder.path().string();
}

TEST(HTTPSession, MissingStartPageIsASessionError) {
    const test::TempFolder folder;
    const auto settings = properties(1, true, resourceCopy(folder, false));
    HTTPSession session(&settings, "1", nullptr, nullptr);
    std::stringstream page;
    EXPECT_THROW(session.init(page, "default_ui"), DORUZOSessionException);
}

// An image element: over WebSocket its PNG leaves as a binary frame, announced by a "binary" fragment.
class ImageElement : public HTMLObjectBase {
public:
    using HTMLObjectBase::HTMLObjectBase;

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        if (!chunks.binaryFramesAllowed()) {
            return;
        }
        { DataBlock block(chunk, getId(), "binary", false); }
        chunks.addBinaryChunk().stream << "\x89PNG";
    }
};

TEST(HTTPSession, ImagesLeaveAsBinaryFramesOnlyOverWebSocket) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    {
        auto& s = session.implementation();
        std::lock_guard lock(s.sessionMutex);
        s.root->addChild(std::make_shared<ImageElement>("plot", "png", "mainframe", s.context.page));
    }
    poll(session);
    const auto changeImage = [&session] {
        auto& s = session.implementation();
        std::lock_guard lock(s.sessionMutex);
        s.context.page.ids.get("plot")->markChanged();
    };

    changeImage();
    HTTPSession::BinaryOutput frames = std::make_unique<std::vector<std::vector<unsigned char>>>();
    EXPECT_EQ(session.pollUpdates(frames, ""), emptyAnswer.substr(0, emptyAnswer.size() - 6) +
                                "<data childid=\"plot\" type=\"binary\"></data>\n</qo>\n");
    EXPECT_EQ(*frames, (std::vector<std::vector<unsigned char>>{{0x89, 'P', 'N', 'G'}}));

    changeImage();
    EXPECT_EQ(poll(session), emptyAnswer) << "no frame list, no image";
}

// A decimal comma would be taken for the comma that separates the columns: the page says the numbers keep
// the point, whichever of the two the user chose last.
TEST(HTTPSession, ALocaleWhoseDecimalCommaMeetsACommaDelimiterIsTold) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    poll(session);
    // A choice reaches the delimiter or locale a pass later.
    const auto choose = [&session](const std::string& choice) {
        const std::string answer = poll(session, "?action=set&path=/local/" + choice);
        return answer + poll(session);
    };
    choose("localesel&data=1");
    choose("csvdelimitersel&data=1");
    struct Case {
        const char* choice;
        bool told;
    };
    for (const Case& c : {Case{"localesel&data=4", false}, Case{"csvdelimitersel&data=0", true},
                          Case{"csvdelimitersel&data=2", false}, Case{"localesel&data=3", false},
                          Case{"csvdelimitersel&data=0", false}, Case{"localesel&data=4", true}}) {
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(choose(c.choice).find("their numbers keep the decimal point") != std::string::npos, c.told);
    }
    // The preferences file is the process's: the next session starts as this one did.
    choose("localesel&data=1");
    choose("csvdelimitersel&data=1");
}

// The page polls for new data at the target frame rate: a rate it may not choose is set to the nearest one
// it may, and the page says why (here, without the Config tab's field, in the status line).
TEST(HTTPSession, ATargetFrameRateOutsideItsRangeIsPutRightAndTold) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    poll(session);
    const auto enter = [&session](const std::string& rate) {
        const std::string answer =
            poll(session, "?action=set&path=/local/targetframerate&format=double&data=" + rate);
        // The corrected value's own pass.
        return answer + poll(session);
    };
    const std::string outside = "The target frame rate ";
    const std::string range = " lies outside 0.5\u2009Hz to 60\u2009Hz: set to ";
    struct Case {
        const char* entered;
        double taken;
        std::string told;
    };
    const Case cases[] = {
        {"1000", 60.0, outside + "1000\u2009Hz" + range + "60\u2009Hz."},
        {"0.1", 0.5, outside + "100\u2009mHz" + range + "0.5\u2009Hz."},
        {"-2", 0.5, outside + "-2\u2009Hz" + range + "0.5\u2009Hz."},
        {"60", 60.0, ""},
        {"0.5", 0.5, ""},
        {"24.5", 24.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        const std::string answer = enter(c.entered);
        EXPECT_DOUBLE_EQ(session.implementation().pathSubscription->getDouble("/local/targetframerate"), c.taken);
        {
            // The update thread's turns follow the frame of the rate taken.
            std::lock_guard lock(session.implementation().sessionMutex);
            EXPECT_EQ(session.implementation().pageFrame(), static_cast<int64_t>(1e9 / c.taken));
        }
        if (c.told.empty()) {
            EXPECT_EQ(answer.find(outside), std::string::npos) << answer;
        } else {
            EXPECT_NE(answer.find(messageFragment(c.told)), std::string::npos) << answer;
        }
    }
    // The preferences file is the process's: the next session starts as this one did.
    enter("10");
}

TEST(HTTPSession, MissingOrMalformedConfigurationStopsTheStart) {
    const test::TempFolder folder;
    const auto settings = properties(1, true, resourceCopy(folder, true));
    EXPECT_NO_THROW(HTTPSession(&settings, "1", nullptr, nullptr).start());
    for (const char* file : {"doRuzoConfig.xml", "localization.xml", "qoSignalProps.xml"}) {
        SCOPED_TRACE(file);
        const auto path = folder.path() / file;
        const auto original = path.string() + ".kept";
        std::filesystem::rename(path, original);
        EXPECT_THROW(HTTPSession(&settings, "1", nullptr, nullptr).start(), std::exception);
        std::ofstream(path) << "<config><themes>";
        EXPECT_THROW(HTTPSession(&settings, "1", nullptr, nullptr).start(), std::exception);
        std::filesystem::rename(original, path);
    }
}

TEST(HTTPSession, SessionNameCarriesTheLocalTimeAndAPaddedId) {
    EXPECT_EQ(impl::makeSessionName("7", "20160826_140305"), "session_20160826_140305_07");
    EXPECT_EQ(impl::makeSessionName("12", "20160826_140305"), "session_20160826_140305_12");
    const auto settings = offline();
    HTTPSession session(&settings, "7", nullptr, nullptr);
    EXPECT_TRUE(
        std::regex_match(session.implementation().sessionName, std::regex(R"(session_\d{8}_\d{6}_07)")))
        << session.implementation().sessionName;
}

TEST(HTTPSession, AnswerWithoutChangesIsTheHeadAndAnEmptyQo) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    EXPECT_EQ(poll(session), emptyPage) << "the first answer brings the page";
    EXPECT_EQ(poll(session), emptyAnswer);
    EXPECT_EQ(poll(session, "?action=set&path=/local/resamplingmethod&data=1"), emptyAnswer);
}

// The grid and the themes are drawn by the page's plots: a change renders the page again.
TEST(HTTPSession, GridTypeAndThemeChangesRenderThePageAgain) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    poll(session);
    for (const char* command :
         {"?action=set&path=/local/gridtype&data=2", "?action=set&path=/local/theme&data=1"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(poll(session, command), emptyPage);
        EXPECT_EQ(poll(session), emptyAnswer);
    }
    std::lock_guard lock(session.implementation().sessionMutex);
    EXPECT_FALSE(session.implementation().displaySettings.gridEnabled);
}

TEST(HTTPSession, BadCommandsAreRefusedAndTheSessionGoesOn) {
    const auto settings = offline();
    HTTPSession session(&settings, "3", nullptr, nullptr);
    session.start();
    poll(session);
    const char* const bad[] = {"/?action=set&path", "/?action=pan&path=plot&x=nan",
                               "/?action=hide&live=true"};
    for (const char* command : bad) {
        SCOPED_TRACE(command);
        // Alone in a request it raises, so that the request is answered as a bad one; in an update poll
        // it is refused with a message to the user.
        EXPECT_ANY_THROW(session.runCommand(command));
        EXPECT_NE(poll(session, command).find("<data childid=\"qoStatus\""), std::string::npos);
    }
    // A bad command is refused alone; the user is told and the rest of the batch runs.
    const std::string answer = poll(session,
                                    "?action=set&path=/local/a&data=1; ?action=gesture&path=p&scale=1e999;"
                                    "?action=set&path=/local/gridtype&data=2");
    EXPECT_NE(answer.find("unreadable number"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<div id=\"mainframe\""), std::string::npos) << "the grid type was set: " << answer;
    EXPECT_EQ(poll(session), emptyAnswer);
    EXPECT_FALSE(session.isFinished());
}

// Commands that name what the page does not have, or that cannot be applied, never end the session: the
// page is told, the request is answered as a bad one.
TEST(HTTPSession, CommandsThatCannotBeAppliedAreRefusedAndTheSessionLives) {
    const auto settings = offline();
    HTTPSession session(&settings, "3", nullptr, nullptr);
    session.start();
    poll(session);
    const char* const unknown[] = {
        "?action=set&path=/module/0/sweep/start&id=mainframe&format=double&data=5",
        "?action=set&path=/local/nosuch&id=mainframe&format=string&data=x",
    };
    for (const char* command : unknown) {
        SCOPED_TRACE(command);
        EXPECT_NO_THROW(poll(session, command));
        EXPECT_THROW(session.runCommand(std::string("/") + command), QOAPIException);
        EXPECT_FALSE(session.isFinished());
    }
    EXPECT_NE(poll(session, unknown[0]).find("could not be applied"), std::string::npos);
    EXPECT_FALSE(session.isFinished());
}

TEST(HTTPSession, UnloadEndsTheSessionAsANormalEnd) {
    const auto settings = offline();
    HTTPSession session(&settings, "8", nullptr, nullptr);
    session.start();
    poll(session);
    EXPECT_FALSE(session.closedByPage());
    EXPECT_NO_THROW(poll(session, "?action=unload"));
    EXPECT_TRUE(session.closedByPage());
    EXPECT_TRUE(eventually([&] { return session.isFinished(); }, 2s));
}

TEST(HTTPSession, OnlyTheServerSetsTheSessionId) {
    const auto settings = offline();
    HTTPSession session(&settings, "5", nullptr, nullptr);
    poll(session);
    session.runCommand("/?action=set&path=/local/sessionid&format=string&data=5");
    EXPECT_EQ(poll(session), emptyAnswer);
    session.runCommand("/?action=set&path=/local/sessionid&format=string&data=..%2F..%2Fetc");
    EXPECT_EQ(poll(session), emptyAnswer.substr(0, emptyAnswer.size() - 6) +
                                 messageFragment("The session id cannot be changed by the page.") +
                                 "</qo>\n");
    EXPECT_EQ(session.implementation().sessionName.substr(session.implementation().sessionName.size() - 3),
              "_05");
}

TEST(HTTPSession, PreviousSessionMessageIsShownAsText) {
    const auto settings = offline();
    HTTPSession session(&settings, "9", nullptr, nullptr);
    session.setPreviousSessionMessage(
        "[Previous Session Error] x&action=set&path=/dev1001/sigouts/0/on<b>\n");
    EXPECT_NE(poll(session).find(messageFragment(
                  "[Previous Session Error] x&amp;action=set&amp;path=/dev1001/sigouts/0/on&lt;b&gt;\n")),
              std::string::npos);
}

TEST(HTTPSession, PreviousSessionMessageStaysInTheSessionDialog) {
    const auto settings = offline();
    HTTPSession session(&settings, "9", nullptr, nullptr);
    std::stringstream page;
    session.init(page, "default_ui");
    poll(session);
    session.setPreviousSessionMessage("[Previous Session Error] The device was lost <now>.\n");
    // Later news on the status line leaves the dialog's message as it is.
    session.runCommand("/?action=set&path=/local/sessionid&format=string&data=other");
    // The dialog may be drawn whole (a device that discovery found) or its message alone.
    const auto inDialogMessage = [](const std::string& answers) {
        const auto dialogMessage = answers.find("\"seshDialogMessage\"");
        return dialogMessage != std::string::npos &&
               answers.find("[Previous Session Error] The device was lost &lt;now&gt;.", dialogMessage) !=
                   std::string::npos;
    };
    std::string answers;
    EXPECT_TRUE(eventually([&] {
        answers += poll(session);
        return inDialogMessage(answers);
    })) << answers;
}

TEST(HTTPSession, WaitingMessagesAreCappedInCountAndLength) {
    const auto settings = offline();
    HTTPSession session(&settings, "9", nullptr, nullptr);
    poll(session);
    for (int i = 0; i < 20; ++i) {
        session.setPreviousSessionMessage("error " + std::to_string(i));
    }
    std::string answer = poll(session);
    std::size_t fragments = 0;
    for (auto at = answer.find("<data "); at != std::string::npos; at = answer.find("<data ", at + 1)) {
        ++fragments;
    }
    EXPECT_EQ(fragments, session_limits::kMaxUserMessages);

    session.setPreviousSessionMessage(std::string(100000, 'e'));
    answer = poll(session);
    EXPECT_NE(answer.find(messageFragment(std::string(session_limits::kMaxUserMessageLength, 'e') + "...")),
              std::string::npos);
}

TEST(HTTPSession, StopEndsAnIdleThreadAtOnce) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    session.start();
    EXPECT_FALSE(session.isFinished());
    session.setLastAccess(42);
    EXPECT_EQ(session.getLastAccess(), 42);
    session.stop();
    EXPECT_TRUE(eventually([&] { return session.isFinished(); }, 1s));
}

TEST(HTTPSession, DownloadWithoutCommandLeavesNameAndExtension) {
    const auto settings = offline();
    HTTPSession session(&settings, "1", nullptr, nullptr);
    DownloadBody data;
    std::string extension = "txt";
    std::string name = "measurement";
    session.download(data, extension, name, "/download/index.html");
    // The page root serves no data of its own: an empty measurement.txt.
    session.download(data, extension, name, "/download?id=mainframe&action=savefigure");
    EXPECT_THROW(session.download(data, extension, name, "/download?id=plot"), QOAPIException);
    EXPECT_EQ(extension, "txt");
    EXPECT_EQ(name, "measurement");
    EXPECT_TRUE(data.takeBytes().empty());
}

// Against the simulated data server.
class HTTPSessionServerTest : public ::testing::Test {
protected:
    static constexpr const char* demodSample = "/dev1001/demods/0/sample";

    bool buffered(HTTPSession& session, const std::string& path) {
        auto& s = session.implementation();
        std::lock_guard lock(s.sessionMutex);
        const auto node = s.buffer.polled().find(path);
        return node != s.buffer.polled().end() && !node->second->allChunksEmpty();
    }

    // Polls until the page learns that the session reached its server; true when it did.
    bool pollUntilReached(HTTPSession& session) {
        std::string answers;
        return eventually(
            [&] { return (answers += poll(session)).find(">reached</data>") != std::string::npos; });
    }

    void subscribeDemodulator(HTTPSession& session) {
        DAQConnection& connection = session.implementation().connection;
        // The update thread makes the connection after the start.
        ASSERT_TRUE(eventually([&] { return connection.isConnected(); }));
        connection.setDouble("/dev1001/demods/0/rate", 1000);
        connection.subscribe(demodSample);
        session.implementation().wake();
    }
};

TEST_F(HTTPSessionServerTest, PollsItsServerAndReconnectsAfterTheServerWasKilled) {
    auto server = std::make_unique<SimulatedDataServer>();
    const uint16_t port = server->port();
    const auto settings = properties(port, false);
    HTTPSession session(&settings, "2", nullptr, nullptr);
    session.start();
    // The session and its two modules, each on a connection of its own.
    EXPECT_EQ(server->sessionsAccepted(3), 3u);
    // The update thread connects: the page learns it with one of its next answers, and the message that it
    // was connecting gives way.
    std::string reached;
    EXPECT_TRUE(eventually([&] {
        return (reached += poll(session)).find("<data childid=\"qoDataServer\" type=\"string\">reached</data>") !=
               std::string::npos;
    }));
    EXPECT_NE(reached.find("Connected to the data server 127.0.0.1:" + std::to_string(port) + "."), std::string::npos)
        << reached;
    subscribeDemodulator(session);
    EXPECT_TRUE(eventually([&] { return buffered(session, demodSample); }));
    EXPECT_TRUE(eventually([&] { return poll(session) == emptyAnswer; }));
    // The data server is polled without the session lock: a long command does not stop it. (A thread that
    // just polled waits for the lock to hand over, so one of a few tries must see a new poll.)
    const auto pollsWhileLocked = [&session] {
        // A mutex is not fair: let a thread that waits for the hand-over have it before the lock is taken.
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(session.implementation().sessionMutex);
        const auto lastPoll = [&] {
            return session.implementation().connection.lastPollTime();
        };
        const int64_t before = lastPoll();
        return eventually([&] { return lastPoll() > before; }, 3s);
    };
    EXPECT_TRUE(pollsWhileLocked() || pollsWhileLocked() || pollsWhileLocked());

    server->stop();
    std::string answer;
    EXPECT_TRUE(eventually([&] { return (answer += poll(session)).find("was lost") != std::string::npos; }))
        << answer;
    EXPECT_NE(answer.find("<data childid=\"qoDataServer\" type=\"string\">not reached</data>"),
              std::string::npos);
    EXPECT_FALSE(session.isFinished());

    server = std::make_unique<SimulatedDataServer>(std::vector<std::string>{"--port", std::to_string(port)});
    answer.clear();
    EXPECT_TRUE(eventually([&] {
        return (answer += poll(session))
                   .find("Connected to the data server 127.0.0.1:" + std::to_string(port)) !=
               std::string::npos;
    })) << answer;
    EXPECT_EQ(server->sessionsAccepted(1), 1u);
    subscribeDemodulator(session);
    EXPECT_TRUE(eventually([&] { return buffered(session, demodSample); }));

    session.stop();
    EXPECT_TRUE(eventually([&] { return session.isFinished(); }));
}

class NodeFollower : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    void handleChange(const std::string& /*path*/) override {}
};

// A data server killed and started again on its port forgets what the page subscribed: the session asks
// again, and the page's data move again without anything done on the page.
TEST_F(HTTPSessionServerTest, DataOfThePageFlowAgainAfterTheServerRestarted) {
    auto server = std::make_unique<SimulatedDataServer>();
    const uint16_t port = server->port();
    const auto settings = properties(port, false);
    HTTPSession session(&settings, "12", nullptr, nullptr);
    session.start();
    ASSERT_TRUE(pollUntilReached(session));
    std::string answer;
    impl::HTTPSessionImpl& s = session.implementation();
    std::shared_ptr<NodeFollower> follower;
    {
        std::lock_guard lock(s.sessionMutex);
        follower = std::make_shared<NodeFollower>(s.context.page, "double");
        follower->addPath(demodSample);
        follower->subscribe();
    }
    s.wake();
    ASSERT_TRUE(eventually([&] { return buffered(session, demodSample); }));

    ::kill(server->pid(), SIGKILL);
    server->stop();
    answer.clear();
    ASSERT_TRUE(eventually([&] { return (answer += poll(session)).find("was lost") != std::string::npos; }));
    server = std::make_unique<SimulatedDataServer>(std::vector<std::string>{"--port", std::to_string(port)});
    answer.clear();
    ASSERT_TRUE(eventually([&] {
        return (answer += poll(session)).find("Connected to the data server") != std::string::npos;
    })) << answer;
    {
        std::lock_guard lock(s.sessionMutex);
        s.buffer.polled().updateLastValues();
    }
    EXPECT_TRUE(eventually([&] { return buffered(session, demodSample); }, 3s))
        << "the samples of the page's node do not come again";
    std::lock_guard lock(s.sessionMutex);
    follower->unsubscribe();
}

// A stream the page shows nothing of does not wake its waiting poll at every turn of the update thread:
// after an empty answer the data wait for the end of the page's frame. A value changed on the instrument
// meanwhile is still told, when that frame ends, and the page's next poll takes it.
TEST_F(HTTPSessionServerTest, DataThePageShowsNothingOfAreToldAtTheEndOfItsFrame) {
    SimulatedDataServer server;
    const auto settings = properties(server.port(), false);
    HTTPSession session(&settings, "13", nullptr, nullptr);
    session.start();
    ASSERT_TRUE(pollUntilReached(session));
    impl::HTTPSessionImpl& s = session.implementation();
    // The least frame rate: a frame of 2 s, long beside the update thread's turns.
    poll(session, "?action=set&path=/local/targetframerate&id=mainframe&format=double&data=0.5");
    const std::string frequency = "/dev1001/oscs/0/freq";
    std::shared_ptr<NodeFollower> follower;
    {
        std::lock_guard lock(s.sessionMutex);
        follower = std::make_shared<NodeFollower>(s.context.page, "double");
        follower->addPath(frequency);
        follower->subscribe();
    }
    subscribeDemodulator(session);
    ASSERT_TRUE(eventually([&] { return buffered(session, demodSample); }));
    // An empty answer that took samples: the page showed nothing of them.
    const auto newestSample = [&] {
        std::lock_guard lock(s.sessionMutex);
        return s.buffer.polled().find(demodSample)->second->getLastChunkTimestamp();
    };
    std::chrono::steady_clock::time_point quietFrom;
    ASSERT_TRUE(eventually([&] {
        const uint64_t before = newestSample();
        return eventually([&] { return newestSample() > before; }) &&
               (quietFrom = std::chrono::steady_clock::now(), poll(session) == emptyAnswer);
    }));
    std::atomic<bool> told{false};
    std::chrono::steady_clock::time_point toldAt;
    session.whenNewData([&] {
        toldAt = std::chrono::steady_clock::now();
        told = true;
    });
    s.connection.setDouble(frequency, 1234.5);
    ASSERT_TRUE(eventually([&] { return told.load(); }));
    EXPECT_GE(toldAt - quietFrom, 2s) << "the stream woke the poll within the frame";
    poll(session);
    std::lock_guard lock(s.sessionMutex);
    EXPECT_EQ(s.pathSubscription->getDouble(frequency), 1234.5);
    follower->unsubscribe();
}

// The machine's memory load matters to a recording only: a page that streams data into its buffer without
// recording never reads it; once it records, the load is read for the memory guard.
TEST_F(HTTPSessionServerTest, OnlyARecordingReadsTheMachinesMemoryLoad) {
    SimulatedDataServer server;
    const auto settings = properties(server.port(), false);
    HTTPSession session(&settings, "14", nullptr, nullptr);
    impl::HTTPSessionImpl& s = session.implementation();
    std::atomic<int> reads{0};
    // Before the start: the update thread is the only one to call it.
    s.memoryLoad = [&reads] {
        ++reads;
        return 0.0F;
    };
    session.start();
    ASSERT_TRUE(pollUntilReached(session));
    subscribeDemodulator(session);
    ASSERT_TRUE(eventually([&] { return buffered(session, demodSample); }));
    const auto turnsPass = [&] {
        const auto lastPoll = [&] {
            std::lock_guard lock(s.sessionMutex);
            return s.connection.lastPollTime();
        };
        for (int turn = 0; turn < 5; ++turn) {
            const int64_t before = lastPoll();
            ASSERT_TRUE(eventually([&] { return lastPoll() > before; }));
        }
    };
    turnsPass();
    EXPECT_EQ(reads.load(), 0);
    poll(session, "?action=set&path=/local/streaming&data=1");
    EXPECT_TRUE(eventually([&] { return reads.load() > 0; }));
    poll(session, "?action=set&path=/local/streaming&data=0");
}

// A frozen data server keeps its connection but answers nothing: the page says so once its answers are
// late, and says when they come again.
// The freeze may come at any point of the session's turns, also while the reply to its question waits.
TEST_F(HTTPSessionServerTest, FrozenServerIsShownUntilItAnswersAgain) {
    SimulatedDataServer server;
    const auto settings = properties(server.port(), false);
    HTTPSession session(&settings, "13", nullptr, nullptr);
    session.start();
    ASSERT_TRUE(pollUntilReached(session));
    std::string answer;
    const std::string notAnswering = "<data childid=\"qoDataServer\" type=\"string\">not answering</data>";
    // Shown about two seconds after the freeze; the bound leaves room for a loaded machine.
    const auto longWait = 30s;

    ::kill(server.pid(), SIGSTOP);
    answer.clear();
    const bool shown = eventually(
        [&] { return (answer += poll(session)).find(notAnswering) != std::string::npos; }, longWait);
    ::kill(server.pid(), SIGCONT);
    ASSERT_TRUE(shown) << answer;
    EXPECT_NE(answer.find("does not answer"), std::string::npos) << answer;

    answer.clear();
    EXPECT_TRUE(eventually(
        [&] { return (answer += poll(session)).find(">reached</data>") != std::string::npos; }, longWait))
        << answer;
    EXPECT_NE(answer.find("answers again"), std::string::npos) << answer;
    EXPECT_FALSE(session.isFinished());
}

TEST_F(HTTPSessionServerTest, FailedFirstConnectionIsToldAndRetried) {
    const auto recovered = [&](HTTPSession& session) {
        poll(session);
        impl::HTTPSessionImpl& s = session.implementation();
        std::lock_guard lock(s.sessionMutex);
        return s.root->parameters().values().getString("/local/dataserver/current/host") == "127.0.0.1";
    };
    // What a session whose first connect works opens: its own connection, then one per module it makes
    // (each connects before the session's connect step ends).
    std::size_t connectionsOfAWorkingStart = 0;
    {
        SimulatedDataServer server;
        const auto settings = properties(server.port(), false);
        HTTPSession session(&settings, "44", nullptr, nullptr);
        session.start();
        ASSERT_TRUE(eventually([&] { return recovered(session); }));
        connectionsOfAWorkingStart = server.sessionsAccepted();
        session.stop();
        ASSERT_TRUE(eventually([&] { return session.isFinished(); }));
    }
    ASSERT_GE(connectionsOfAWorkingStart, 1u);

    auto server = std::make_unique<SimulatedDataServer>();
    const uint16_t port = server->port();
    server->stop();
    const auto settings = properties(port, false);
    HTTPSession session(&settings, "4", nullptr, nullptr);
    session.start();
    std::string told;
    EXPECT_TRUE(eventually([&] { return (told += poll(session)).find("Could not connect") != std::string::npos; }));
    server = std::make_unique<SimulatedDataServer>(std::vector<std::string>{"--port", std::to_string(port)});
    // Once the server is back, the session stands as if the first connect had worked: one connection of its
    // own (a retry that raced the page's connect would open a second) and its modules'.
    ASSERT_TRUE(eventually([&] { return recovered(session); }));
    EXPECT_EQ(server->sessionsAccepted(connectionsOfAWorkingStart, 10s), connectionsOfAWorkingStart);
    impl::HTTPSessionImpl& s = session.implementation();
    std::lock_guard lock(s.sessionMutex);
    RootParameters& root = s.root->parameters();
    EXPECT_EQ(root.values().getString("/local/dataserver/current/port"), std::to_string(port));
    EXPECT_EQ(root.values().getInt("/local/seshdialog/show"), 1);
    EXPECT_NE(root.modules().deviceSettings(), nullptr);
    EXPECT_NE(root.modules().saveEngine(), nullptr);
}

// The logs the session opens with its id are written: one line per browser command, and performance lines
// while they are asked for; what the logs hold back is written when the session ends.
TEST(HTTPSession, CommandsAndPollsReachTheSessionLogs) {
    const auto settings = offline();
    {
        HTTPSession session(&settings, "41", nullptr, nullptr);
        poll(session);
        session.runCommand("/?action=set&path=/local/theme&data=1");
        poll(session, "?action=set&path=/local/logperformance&data=1");
        poll(session);
    }
    const std::string folder = settings.dataPath + "/Log/";
    const auto lines = [](const std::string& file) {
        std::vector<std::string> all;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
        return all;
    };
    const auto commands = lines(folder + "UIcommands_log_41.txt");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].substr(8), "\t/?action=set&path=/local/theme&data=1");
    EXPECT_EQ(commands[1].substr(8), "\t?action=set&path=/local/logperformance&data=1");
    const auto performance = lines(folder + "Performance_log_41.txt");
    ASSERT_FALSE(performance.empty());
    EXPECT_EQ(performance.front().substr(8, 3), "\t1\t");
}

// The whole start of a device page inside a real session: the dialog's start request connects the device,
// whose unit calculator then follows the session's scaling units.
TEST_F(HTTPSessionServerTest, StartRequestConnectsTheDeviceAndItsUnitsFollowTheScaling) {
    SimulatedDataServer server;
    const auto settings = properties(server.port(), false);
    HTTPSession session(&settings, "9", nullptr, nullptr);
    session.start();
    ASSERT_TRUE(pollUntilReached(session));
    impl::HTTPSessionImpl& s = session.implementation();
    const auto withRoot = [&](const std::function<void(RootParameters&)>& job) {
        std::lock_guard lock(s.sessionMutex);
        job(s.root->parameters());
    };
    withRoot([](RootParameters& root) {
        root.values().set("/local/seshdialog/selected/device", std::string("dev1001"));
        root.values().set("/local/seshdialog/selected/interface", std::string("USB"));
    });
    poll(session);
    withRoot([](RootParameters& root) { root.values().set("/local/sessiondialog/start", int64_t{2}); });
    const auto tracked = [&] {
        poll(session);
        std::lock_guard lock(s.sessionMutex);
        return s.unitParameters && s.unitParameters->tracks("/local/sigins/0/scaling/unit");
    };
    ASSERT_TRUE(eventually(tracked));
    {
        std::lock_guard lock(s.sessionMutex);
        EXPECT_EQ(s.device->getSerial(), "dev1001");
        s.pathSubscription->set("/local/sigins/0/scaling/unit", std::string("A"));
    }
    poll(session);
    std::lock_guard lock(s.sessionMutex);
    EXPECT_EQ(s.device->getUnitCalculator()->getExplicitUnit("DEMOD", 0).toString(),
              DynamicUnit("A").toString());
    // The signal lists follow the device: a KX2 has one scope channel.
    EXPECT_EQ(s.signalProps->getNodeProps("/dev1001/scopes/0/wave").signalList,
              std::vector<std::string>{"0"});
    // A scope unit asks for the scope's signal map, which is built from the device's nodes then.
    DynamicUnit unit("V");
    s.device->getUnitCalculator()->calculateUnit("V", "SCOPE", 0, unit);
    const PathIndexMap& sources = s.signalProps->getPathIndexMap("scope-signal-select");
    EXPECT_TRUE(sources.isBuilt());
    // The KX2's sources by select value: its signal inputs, then its signal outputs. The trigger's source,
    // signal input 1, takes the unit its scaling has.
    EXPECT_EQ(sources.pathForIndex(1), "/dev1001/sigins/1/range");
    EXPECT_EQ(sources.pathForIndex(3), "/dev1001/sigouts/1/range");
    EXPECT_EQ(s.device->getUnitCalculator()->getExplicitUnit("SCOPETRIGGER", 0).toString(),
              DynamicUnit("A").toString());
}

// The start request builds the device page: the factory layout's tabs, the footer and the side bar arrive
// with the whole page, the page frame is left out of the columns' width, the width rule sets the column
// toggles when it is switched on, and a save of the UI settings writes the columns the page shows.
TEST_F(HTTPSessionServerTest, StartRequestBuildsTheDevicePageWhoseLayoutIsSaved) {
    SimulatedDataServer server;
    const auto settings = properties(server.port(), false);
    HTTPSession session(&settings, "10", nullptr, nullptr);
    session.start();
    // The dialog takes the start request once the session has reached its server.
    ASSERT_TRUE(pollUntilReached(session));
    poll(session,
         "?action=set&path=/local/seshdialog/selected/device&data=dev1001;"
         "?action=set&path=/local/seshdialog/selected/interface&data=USB");
    std::string page = poll(session, "?action=set&path=/local/sessiondialog/start&data=2");
    // Tabs are built one after another; the layout's last one ends the page. The whole page is the longest
    // build here: over 10 s under ThreadSanitizer on a busy machine.
    ASSERT_TRUE(eventually(
        [&] {
            page += poll(session);
            return page.find(">Trigger</label>") != std::string::npos;
        },
        30s))
        << page;
    for (const char* label : {"Demodulators", "Oscillators", "Inputs", "Outputs"}) {
        EXPECT_NE(page.find(std::string(">") + label + "</label>"), std::string::npos) << label;
    }
    EXPECT_NE(page.find("<span class=\"footer-device\">dev1001</span>"), std::string::npos);
    EXPECT_NE(page.find("<div id=\"sidebar\" class=\"sidebar\">"), std::string::npos);

    poll(session, "?action=resize&id=mainframe&x=1000&y=600");
    impl::HTTPSessionImpl& s = session.implementation();
    {
        std::lock_guard lock(s.sessionMutex);
        for (const auto& child : s.root->getChildren()) {
            EXPECT_EQ(child->width, 1000 - rootLayoutInset) << child->getId();
        }
    }
    const auto trigger = [&] {
        std::lock_guard lock(s.sessionMutex);
        return s.pathSubscription->getInt("/local/trigcol");
    };
    EXPECT_EQ(trigger(), 0) << "1000 units leave no room for the trigger column";
    poll(session, "?action=set&path=/local/dynamiclilayout&data=0;?action=set&path=/local/trigcol&data=1");
    poll(session);
    EXPECT_EQ(trigger(), 1) << "the rule is off";
    poll(session, "?action=set&path=/local/dynamiclilayout&data=1");
    poll(session);
    EXPECT_EQ(trigger(), 0) << "the rule laid the columns out again";

    const std::string file = settings.settingPath + "/page_layout.xml";
    std::filesystem::remove(file);
    poll(session,
         "?action=set&path=/local/settingsfile&data=page_layout;"
         "?action=set&path=/local/settingsui&data=1");
    poll(session, "?action=set&path=/local/settingssave&data=1");
    ASSERT_TRUE(eventually([&] {
        poll(session);
        return std::filesystem::exists(file);
    }));
    boost::property_tree::ptree saved;
    boost::property_tree::read_xml(file, saved);
    std::vector<std::string> tabs;
    for (const auto& [key, row] : saved.get_child("settings.uiSettings.columns.column.rows")) {
        for (const auto& [tabKey, tab] : row.get_child("tabs")) {
            tabs.push_back(tab.get<std::string>("<xmlattr>.html-name"));
        }
    }
    EXPECT_EQ(tabs, (std::vector<std::string>{"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html",
                                              "tab-outputs.html", "tab-auxouts.html", "tab-device.html", "tab-files.html",
                                              "tab-config.html", "tab-plotter.html",
                                              "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}));
    EXPECT_EQ(saved.get<std::string>("settings.uiSettings.streamingNodes", "none"), "");
}

TEST_F(HTTPSessionServerTest, WithDiscoveryTheSessionWaitsForTheDialog) {
    SimulatedDataServer server;
    const auto settings = properties(server.port(), true);
    HTTPSession session(&settings, "6", nullptr, nullptr);
    session.start();
    session.runCommand("/?action=set&path=/local/theme&data=1");
    EXPECT_EQ(server.sessionsAccepted(1, 300ms), 0u);
    // The header says what is true: no data server until the dialog starts a device.
    std::string notConnected = emptyPage;
    notConnected.insert(notConnected.rfind("</qo>"), "<data childid=\"qoDataServer\" type=\"string\">not connected</data>\n");
    EXPECT_EQ(poll(session), notConnected);
    // The page opens with the dialog in its choosing mode, which is what lists the discovered devices.
    auto& s = session.implementation();
    std::lock_guard lock(s.sessionMutex);
    EXPECT_EQ(s.pathSubscription->getInt("/local/seshdialog/show"), 1);
}

}  // namespace
}  // namespace kelvor
