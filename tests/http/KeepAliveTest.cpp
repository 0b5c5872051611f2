// Persistent connections: which requests keep the connection, pipelined requests answered in order, and the
// deadlines between and within the requests of one connection.

#include "ServerFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kelvor::http::server::testing {
namespace {

using namespace std::chrono_literals;

// Every request is answered with its own path as the body.
class KeepAlive : public ServerFixture {
protected:
    // The Content-Length is what lets these connections persist: a reply without one is ended by
    // closing. Returning false marks an ordinary answer; the upgrade test returns true.
    void SetUp() override {
        ServerFixture::SetUp();
        script.on_request = [](const request& req, reply& rep) {
            rep.status = reply::ok;
            rep.content = req.uri;
            rep.headers = {{"Content-Length", std::to_string(rep.content.size())}};
            return false;
        };
    }

    // Deadlines follow the manual clock and pass only when a test advances it, but the server
    // looks at them every 2 ms of real time, well within the 30 ms that let_server_catch_up
    // sleeps.
    connection_limits manual_limits() {
        connection_limits limits;
        limits.clock = clock.clock();
        limits.deadline_check_interval = 2ms;
        return limits;
    }

    // The status line says HTTP/1.0 whatever version the client sent. The server adds the
    // Connection header after the handler's own, and only if it keeps the connection.
    static std::string answer(const std::string& uri, bool kept) {
        return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(uri.size()) + "\r\n" +
               (kept ? "Connection: keep-alive\r\n" : "") + "\r\n" + uri;
    }

    // The server finishes a write, or reads what came, and looks at deadlines on its own time.
    static void let_server_catch_up() { std::this_thread::sleep_for(30ms); }

    // Polls for at least two seconds (400 times 5 ms) before it gives up. A failed ASSERT leaves
    // only this helper, so the calling test still runs on.
    void wait_for_requests(std::size_t count) {
        for (int i = 0; i < 400 && handled_requests() < count; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(count, handled_requests());
    }

    ManualTime clock{std::chrono::hours(1)};
};

TEST_F(KeepAlive, TheClientsVersionAndConnectionHeaderDecideWhetherTheConnectionStays) {
    struct version_case {
        const char* version;
        const char* connection_header;
        bool kept;
    };
    // The header is compared by whole entries of its comma-separated list, without regard to case
    // or surrounding spaces. So "TE, Close" closes, while "closed" is a different word and leaves
    // the HTTP/1.1 default in force.
    const version_case cases[] = {
        {"HTTP/1.1", "", true},
        {"HTTP/1.1", "Connection: keep-alive\r\n", true},
        {"HTTP/1.1", "Connection: close\r\n", false},
        {"HTTP/1.1", "Connection: TE, Close\r\n", false},
        {"HTTP/1.1", "Connection: closed\r\n", true},
        {"HTTP/1.0", "", false},
        {"HTTP/1.0", "Connection: Keep-Alive\r\n", true},
        {"HTTP/1.0", "Connection: x,keep-alive \r\n", true},
    };
    start();
    for (const version_case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.connection_header);
        client browser(port);
        // A non-empty connection header brings its own line break; the last one here is the blank
        // line that ends the head.
        browser.send(std::string("GET /first ") + c.version + "\r\n" + c.connection_header + "\r\n");
        const std::string first = answer("/first", c.kept);
        ASSERT_EQ(first, browser.read(first.size()));
        if (!c.kept) {
            EXPECT_TRUE(browser.closed_by_server());
            continue;
        }
        browser.send(std::string("GET /second ") + c.version + "\r\n" + c.connection_header + "\r\n");
        const std::string second = answer("/second", true);
        EXPECT_EQ(second, browser.read(second.size()));
    }
}

// A pipelined request is read only once the answer before it is written, however late that answer comes.
TEST_F(KeepAlive, PipelinedRequestsAreAnsweredInTheirOrder) {
    // Holds back the first answer while the two later requests have already been sent.
    script.hold_answer = [](const request& req) { return req.uri == "/slow"; };
    start();
    client browser(port);
    // "GET" follows "abc" directly: only the Content-Length of 3 tells where the body ends and the
    // next request begins. The close in the last request lets read_all below come to an end.
    browser.send(
        "GET /slow HTTP/1.1\r\n\r\nPOST /body HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /last HTTP/1.1\r\n"
        "Connection: close\r\n\r\n");
    wait_for_requests(1);
    EXPECT_EQ(1u, script.held_count());
    scripted_handler::release_held();
    EXPECT_EQ(answer("/slow", true) + answer("/body", true) + answer("/last", false), browser.read_all());
    // The handler fills this list on the server's side, so it is read under the mutex.
    std::lock_guard lock(script.mutex);
    ASSERT_EQ(3u, script.requests.size());
    EXPECT_EQ("abc", script.requests[1].content);
    EXPECT_EQ("127.0.0.1", script.requests[2].remote_address) << "every request knows its connection";
}

// The client learns where a reply ends only by the close: no length, or a body after a status that has none.
TEST_F(KeepAlive, AReplyWhoseEndIsNotKnownClosesTheConnection) {
    struct reply_case {
        const char* name;
        reply rep;
    };
    reply unsized;
    unsized.status = reply::ok;
    unsized.content = "open end";
    const reply_case cases[] = {
        {"no length", unsized},
        {"204 with a page", reply::stock_reply(reply::no_content)},
        {"304 with a page", reply::stock_reply(reply::not_modified)},
    };
    start();
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.name);
        script.on_request = [&c](const request&, reply& rep) {
            rep = c.rep;
            return false;
        };
        client browser(port);
        // The second request is sent along at once, so it would be answered if the connection were
        // kept.
        browser.send("GET / HTTP/1.1\r\n\r\nGET /never HTTP/1.1\r\n\r\n");
        const std::string received = browser.read_all();
        EXPECT_EQ(std::string::npos, received.find("keep-alive"));
        EXPECT_TRUE(received.ends_with(c.rep.body()));
    }
    // The count runs over all connections: one request for each case, and any "/never" that was
    // read would raise it.
    EXPECT_EQ(std::size(cases), handled_requests()) << "no second request was read";
}

TEST_F(KeepAlive, AnIdleConnectionClosesAfterItsLimitAndEachRequestHasItsOwnHeadDeadline) {
    connection_limits limits = manual_limits();
    limits.keep_alive_idle = 5s;
    limits.head_deadline = 30s;
    start(limits);
    client idle(port);
    idle.send("GET /a HTTP/1.1\r\n\r\n");
    ASSERT_EQ(answer("/a", true), idle.read(answer("/a", true).size()));
    // The server must have finished its write before the clock moves; otherwise the idle time
    // would start late and the sums below would not hold.
    let_server_catch_up();
    clock += 4s;
    let_server_catch_up();
    EXPECT_EQ(1u, server->connection_count());
    // 4 s were within the idle limit of 5 s; 6 s are past it.
    clock += 2s;
    EXPECT_TRUE(connections_drop_to(0));
    EXPECT_TRUE(idle.closed_by_server());

    client slow(port);
    slow.send("GET /b HTTP/1.1\r\n\r\n");
    ASSERT_EQ(answer("/b", true), slow.read(answer("/b", true).size()));
    let_server_catch_up();
    clock += 4s;
    // Stops in the middle of a header line, so the head is begun but never complete.
    slow.send("GET /c HTTP/1.1\r\nHo");
    let_server_catch_up();
    // Now 33 s have passed since the answer but only 29 s since the head began. Still being open
    // shows that the 30 s count from the new request; 2 s more make 31 and end it.
    clock += 29s;
    let_server_catch_up();
    EXPECT_EQ(1u, server->connection_count()) << "a started head gets the head deadline, not the idle one";
    clock += 2s;
    EXPECT_TRUE(connections_drop_to(0));
    EXPECT_TRUE(slow.closed_by_server());
}

TEST_F(KeepAlive, AConnectionThatCarriedARequestCanBeUpgraded) {
    script.on_request = [](const request& req, reply& rep) {
        if (req.uri == "/ws") {
            rep.status = reply::switching_protocols;
            rep.headers = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
            return true;
        }
        rep = reply::stock_reply(reply::ok);
        return false;
    };
    start();
    client browser(port);
    // The upgrade request is already waiting when the first one is answered, so it has to be taken
    // from the same connection's pending input.
    browser.send("GET /index.html HTTP/1.1\r\n\r\nGET /ws HTTP/1.1\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 0\r\nContent-Type: text/html\r\nConnection: keep-alive\r\n\r\n",
              browser.read_head());
    // The handler's own Connection header stands alone here, with no keep-alive added, and the
    // status line is HTTP/1.1, unlike that of the ordinary answer.
    EXPECT_EQ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
              browser.read_head());
    EXPECT_EQ("<qo></qo>", browser.read_frame().payload);
}

}  // namespace
}  // namespace kelvor::http::server::testing
