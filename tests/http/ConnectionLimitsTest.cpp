// Deadlines, the connection cap, the outgoing queue cap and the body gate, with a clock the test moves.

#include "ClientFrames.hpp"
#include "ServerFixture.hpp"

#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <chrono>
#include <string>

namespace kelvor::http::server::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds one_second{1};

class BoundedConnections : public ServerFixture {
protected:
    connection_limits limits() {
        connection_limits l;
        l.clock = clock.clock();
        l.deadline_check_interval = 2ms;
        return l;
    }

    // Gives the deadline timer a few rounds to look at the moved clock.
    void let_deadlines_run() { std::this_thread::sleep_for(30ms); }

    ManualTime clock{1000 * one_second};
};

TEST_F(BoundedConnections, AClientSlowWithItsHeadIsDroppedAndOthersAreServed) {
    start(limits());
    client slow(port);
    slow.send("GET / HTTP/1.0\r\nHo");
    wait_for_connections(1);
    clock += 29 * one_second;
    let_deadlines_run();
    EXPECT_EQ(1u, server->connection_count());
    clock += 2 * one_second;
    EXPECT_TRUE(connections_drop_to(0));
    EXPECT_TRUE(slow.closed_by_server());
    client next(port);
    next.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ok_reply, next.read_all());
}

TEST_F(BoundedConnections, ABodyGetsTimeByItsSize) {
    connection_limits l = limits();
    l.min_body_bytes_per_second = 1000;
    start(l);
    client uploader(port);
    uploader.send("POST /upload HTTP/1.0\r\nContent-Length: 100000\r\n\r\nsome");
    wait_for_connections(1);
    // First within the head's 30 s, so that a loaded machine has read the head before the clock jumps on.
    clock += 20 * one_second;
    let_deadlines_run();
    clock += 100 * one_second;  // within 30 s for the head plus 100 s for the body
    let_deadlines_run();
    EXPECT_EQ(1u, server->connection_count());
    clock += 11 * one_second;
    EXPECT_TRUE(connections_drop_to(0));
}

TEST_F(BoundedConnections, NoDeadlineWhileTheHandlerWorks) {
    script.hold_answer = [](const request&) { return true; };
    start(limits());
    client waiting(port);
    waiting.send("GET /slow HTTP/1.0\r\n\r\n");
    for (int i = 0; i < 400 && script.held_count() == 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    clock += 1000 * one_second;
    let_deadlines_run();
    std::thread worker([] { scripted_handler::release_held(); });
    worker.join();
    EXPECT_EQ(ok_reply, waiting.read_all());
}

TEST_F(BoundedConnections, AnIdleWebSocketIsClosedAfterTheSessionTimeOut) {
    script.on_request = [](const request&, reply& rep) {
        rep.status = reply::switching_protocols;
        return true;
    };
    start(limits());
    client browser(port);
    browser.send("GET /ws HTTP/1.1\r\n\r\n");
    browser.read_head();
    EXPECT_EQ(0x1, browser.read_frame().opcode);
    clock += 170 * one_second;
    browser.send(client_frame(0x9, "still here"));
    EXPECT_EQ(0xA, browser.read_frame().opcode);
    clock += 170 * one_second;  // 170 s since the last frame
    let_deadlines_run();
    EXPECT_EQ(1u, server->connection_count());
    clock += 11 * one_second;
    EXPECT_TRUE(connections_drop_to(0));
}

TEST_F(BoundedConnections, PastTheCapNewConnectionsAreClosedAtOnce) {
    connection_limits l = limits();
    l.max_connections = 2;
    start(l);
    client first(port);
    client second_client(port);
    first.send("GET");
    second_client.send("GET");
    wait_for_connections(2);
    client refused(port);
    EXPECT_TRUE(refused.closed_by_server());
    first.send(" / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ok_reply, first.read_all());
    EXPECT_TRUE(connections_drop_to(1));
    client later(port);
    later.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ok_reply, later.read_all());
}

TEST_F(BoundedConnections, AnAnswerOverTheQueueCapClosesWithPolicyViolation) {
    script.on_request = [](const request&, reply& rep) {
        rep.status = reply::switching_protocols;
        return true;
    };
    script.on_message = [](const std::string& message, std::stringstream& answer, binary_output&) {
        answer << std::string(message == "big" ? 100000 : 10, 'a');
    };
    connection_limits l = limits();
    l.max_outgoing_queue = 64 * 1024;
    start(l);
    client browser(port);
    browser.send("GET /ws HTTP/1.1\r\n\r\n");
    browser.read_head();
    EXPECT_EQ(0x1, browser.read_frame().opcode);
    browser.send(client_frame(0x1, "small"));
    EXPECT_EQ(std::string(10, 'a'), browser.read_frame().payload);
    browser.send(client_frame(0x1, "big"));
    const client::frame close = browser.read_frame();
    EXPECT_EQ(0x8, close.opcode);
    EXPECT_EQ(std::string("\x03\xF0", 2), close.payload);
    EXPECT_TRUE(connections_drop_to(0));
}

// How far this process has read the file through a descriptor it holds open on it; nothing when it holds
// none.
std::optional<std::uint64_t> read_position(const std::filesystem::path& file) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != file) {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        std::uint64_t position = 0;
        if (info >> key >> position && key == "pos:") {
            return position;
        }
    }
    return std::nullopt;
}

// A client that stops reading a file body holds the server to what the socket buffers take: the file is read
// no further, and the connection goes, closing the file, when its write deadline passes.
TEST_F(BoundedConnections, AClientThatStopsReadingAFileBodyHoldsTheServerUntilItsDeadline) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "big.bin";
    std::ofstream(path).close();
    constexpr std::uint64_t file_size = 256ULL * 1024 * 1024;
    std::filesystem::resize_file(path, file_size);
    script.on_request = [&](const request&, reply& rep) {
        rep = file_reply(path.string());
        return false;
    };
    start(limits());
    client browser(port);
    browser.send("GET /big.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0u, browser.read_head().find("HTTP/1.0 200 "));
    // Settled once ten looks in a row see the same position: one look can fall into a pause of a server
    // thread that a loaded machine or a sanitizer slows down.
    std::optional<std::uint64_t> position = read_position(path);
    for (int look = 0, unchanged = 0; look < 400 && unchanged < 10; ++look) {
        std::this_thread::sleep_for(50ms);
        const std::optional<std::uint64_t> next = read_position(path);
        unchanged = next == position ? unchanged + 1 : 0;
        position = next;
    }
    ASSERT_TRUE(position);
    // Kernel buffers on both ends and one block; nowhere near the file.
    EXPECT_LT(*position, 32ULL * 1024 * 1024);
    clock += 29 * one_second;
    let_deadlines_run();
    EXPECT_EQ(1u, server->connection_count());
    EXPECT_EQ(read_position(path), position) << "nothing more read while the client takes nothing";
    clock += 2 * one_second;
    EXPECT_TRUE(connections_drop_to(0));
    EXPECT_FALSE(read_position(path)) << "the file is closed with the connection";
}

// A body over the small limit is read only when the handler lets it; else the refusal goes out at once.
TEST_F(BoundedConnections, ALargeBodyWaitsForTheHandlersWord) {
    script.refuse_body = [](const request& head) -> std::optional<reply> {
        if (head.uri == "/upload") {
            return std::nullopt;
        }
        return reply::stock_reply(reply::payload_too_large);
    };
    start(limits());
    const std::string body(70 * 1024, 'b');
    client refused(port);
    refused.send("POST /style.css HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(0u, refused.read_head().find("HTTP/1.0 413 "));
    client taken(port);
    taken.send("POST /upload HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(ok_reply, taken.read_all());
    std::lock_guard lock(script.mutex);
    ASSERT_EQ(1u, script.requests.size());
    EXPECT_EQ(body, script.requests[0].content);
}

}  // namespace
}  // namespace kelvor::http::server::testing
