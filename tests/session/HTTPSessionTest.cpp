#include "session/HTTPSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/Exception.hpp"
#include "base/WebServerProperties.hpp"

namespace kelvor {
namespace {

WebServerProperties properties(const std::string& resources, bool webSocket = true) {
    return WebServerProperties("127.0.0.1", {8006}, webSocket, false, "127.0.0.1", 8005, resources, "/tmp",
                               "/tmp", 255, 5);
}

bool finishes(HTTPSession& session) {
    for (int i = 0; i < 1000 && !session.isFinished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return session.isFinished();
}

TEST(HTTPSession, StartPageCarriesIdTokenAndSwitch) {
    const auto settings = properties(std::string(KELVOR_SOURCE_DIR) + "/resources", false);
    HTTPSession session(&settings, "17", nullptr);
    std::stringstream page;
    session.init(page, "default_ui");
    EXPECT_NE(page.str().find(R"(data-session-id="17")"), std::string::npos);
    EXPECT_NE(page.str().find(R"(data-session-token=")" + session.getToken() + R"(")"), std::string::npos);
    EXPECT_NE(page.str().find(R"(data-websocket="0")"), std::string::npos);
    EXPECT_EQ(session.getToken().size(), 32u);

    HTTPSession other(&settings, "18", nullptr);
    EXPECT_NE(other.getToken(), session.getToken());
}

TEST(HTTPSession, MissingStartPageIsASessionError) {
    const auto settings = properties("/nonexistent-resources");
    HTTPSession session(&settings, "1", nullptr);
    std::stringstream page;
    EXPECT_THROW(session.init(page, "default_ui"), DORUZOSessionException);
}

TEST(HTTPSession, ThreadRunsUntilStopped) {
    const auto settings = properties("/tmp");
    HTTPSession session(&settings, "1", nullptr);
    session.start();
    EXPECT_FALSE(session.isFinished());
    session.setLastAccess(42);
    EXPECT_EQ(session.getLastAccess(), 42);
    session.stop();
    EXPECT_TRUE(finishes(session));
}

TEST(HTTPSession, DownloadWithoutCommandLeavesNameAndExtension) {
    const auto settings = properties("/tmp");
    HTTPSession session(&settings, "1", nullptr);
    std::stringstream data;
    std::string extension = "txt";
    std::string name = "measurement";
    session.download(data, extension, name, "/download/index.html");
    session.download(data, extension, name, "/download?id=plot&action=savefigure");
    EXPECT_EQ(extension, "txt");
    EXPECT_EQ(name, "measurement");
    EXPECT_TRUE(data.str().empty());
}

}  // namespace
}  // namespace kelvor
