#include "ServerFixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace kelvor::http::server::testing {
namespace {

using Server = ServerFixture;

TEST_F(Server, RefusesAPortInUseNamingIt) {
    start();
    try {
        test_server second(properties_for_port(port));
        FAIL() << "a second server bound the same port";
    } catch (const QOSocketException& e) {
        const std::string p = std::to_string(port);
        EXPECT_EQ(
            "QOSocketException\nbind: Address already in use\n\nAn error occurred that prevented the Velmar "
            "Web Server from running properly. Possible causes:\n- Another application on the computer is "
            "using port " +
                p + ".\n- The firewall or anti-virus program is restricting access to port " + p + ".\n",
            std::string(e.what()));
        const std::string report = getExceptionMessage(e);
        EXPECT_EQ(report.substr(report.rfind('\n') + 1), "Source: server(43)");
    }
}

TEST_F(Server, StopEndsRunAndClosesOpenConnections) {
    script.on_request = [](const request&, reply& rep) {
        rep.status = reply::switching_protocols;
        return true;
    };
    start();
    client browser(port);
    browser.send("GET /ws HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(browser.read_head().empty());
    ASSERT_EQ(1u, server->connection_count());

    server->stop();
    io_thread.join();  // run returns
    EXPECT_EQ(0u, server->connection_count());
    // A second stop, as the destructor makes, changes nothing.
    server->stop();
    server.reset();
    EXPECT_EQ(3, script.stops);
}

// Running out of descriptors must not end listening: once some are free again, connections are accepted.
TEST_F(Server, KeepsAcceptingAfterRunningOutOfDescriptors) {
    start();
    // The log sets itself up on its first record, which needs descriptors of its own; a running program has
    // logged long before.
    QO_LOG(logging::status) << "Descriptors run out now";
    rlimit original{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &original));
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    {
        rlimit tight = original;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;  // room for the client's socket only
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &tight));
        client starved(port);
        ASSERT_TRUE(starved.connected());
        starved.send("GET / HTTP/1.1\r\n\r\n");
        starved.set_timeout(std::chrono::milliseconds(300));
        EXPECT_EQ("", starved.read(1));  // the server could not accept it yet
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &original));
        starved.set_timeout(std::chrono::milliseconds(2000));
        EXPECT_EQ("HTTP/1.0 200 OK", starved.read(15));
    }
    client later(port);
    later.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK", later.read(15));
}

}  // namespace
}  // namespace kelvor::http::server::testing
