/*
 * Runs the HTTP server on real sockets with a scripted handler and compares the bytes a client
 * gets back. A test puts its callbacks into script, starts the server, sends raw requests or
 * frames and reads the answer. FileBodies adds a handler that replies with a file;
 * WebSocketConnection adds one that upgrades, and its open() returns a client past the greeting.
 * The requests and messages the handler records are shared with the server, so they are read under
 * script.mutex. A test that needs a fresh server midway calls TearDown() and SetUp() itself.
 */
#include "ClientFrames.hpp"
#include "ServerFixture.hpp"

#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace kelvor::http::server::testing {
namespace {

// Gives the full bytes of a stock reply, head and body, by joining its send buffers. Tests can
// then compare a whole answer with it, so a stray byte before or after the reply fails too.
std::string stock(int status) {
    const reply rep = reply::stock_reply(status);
    std::string bytes;
    std::string head;
    for (const auto& buffer : rep.gather_buffers(head)) {
        bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
    }
    return bytes;
}

using HttpConnection = ServerFixture;

// The first request is cut inside the header name "Host", and a second request comes in the same
// send as its end. Reading up to the close must give exactly one reply, and the handler must have
// seen "/a" alone.
TEST_F(HttpConnection, ParsesARequestAcrossReadsAnswersOnceAndCloses) {
    start();
    client browser(port, INADDR_LOOPBACK + 1);
    ASSERT_TRUE(browser.connected());
    browser.send("GET /a HTTP/1.0\r\nHo");
    // Gives the server time to read the first piece on its own; without the pause both pieces
    // could arrive in one read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    browser.send("st: x\r\n\r\nGET /second HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ok_reply, browser.read_all());

    std::lock_guard lock(script.mutex);
    ASSERT_EQ(1u, script.requests.size());
    EXPECT_EQ("/a", script.requests[0].uri);
    ASSERT_EQ(1u, script.requests[0].headers.size());
    EXPECT_EQ("x", script.requests[0].headers[0].value);
    // The request carries both ends of its connection.
    EXPECT_EQ("127.0.0.1", script.requests[0].local_address);
    EXPECT_EQ(port, script.requests[0].local_port);
    EXPECT_EQ("127.0.0.2", script.requests[0].remote_address);
}

class FileBodies : public ServerFixture {
protected:
    // Answers every request with the file, after `opened` has seen the request.
    void serve_file(const std::string& path, std::function<void(const request&)> opened = {}) {
        // Path and callback are captured by value because the handler runs after serve_file has
        // returned.
        script.on_request = [path, opened](const request& req, reply& rep) {
            // The reply is built before the callback runs, so a callback that changes the file
            // does so after the length for the head has been taken.
            rep = file_reply(path);
            if (opened) {
                opened(req);
            }
            // False goes with an ordinary reply; the handler that upgrades to a WebSocket returns
            // true.
            return false;
        };
        start();
    }
};

// The body goes out in many sends; every byte arrives once and in order, and the connection then closes.
TEST_F(FileBodies, SendsAFileBodyLargerThanABlockWholeAfterItsHead) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "body.bin").string();
    // The size, 1048699, is odd, so no even block size divides it and the last piece is a partial
    // one.
    std::string content(1024 * 1024 + 123, '\0');
    std::uint32_t state = 1;
    // A fixed start value gives the same bytes in each run, and they follow no short pattern, so a
    // block that is lost, repeated or swapped shows up. The first step gives 1015568748, whose top
    // byte is 60.
    for (char& byte : content) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the server opens it.
    std::ofstream(path, std::ios::binary) << content;
    serve_file(path);
    client browser(port);
    browser.send("GET /body.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 1048699\r\n\r\n", browser.read_head());
    const std::string received = browser.read_all();
    EXPECT_EQ(received.size(), content.size());
    // Compared as a bool, since EXPECT_EQ would print both megabyte strings on a failure.
    EXPECT_TRUE(received == content) << "the bytes differ";
    EXPECT_TRUE(connections_drop_to(0));
}

// A file cut short while it is sent ends the connection early, so the client sees a body shorter than its
// length instead of a complete-looking one; the server goes on serving.
TEST_F(FileBodies, AFileBodyThatCannotBeReadToItsEndDropsTheConnection) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "body.bin").string();
    std::ofstream(path, std::ios::binary) << std::string(1024 * 1024, 'x');
    // Shortens the file between the making of the reply and the sending of its body. The head thus
    // still promises 1048576 bytes while 10000 are left to read.
    serve_file(path, [&](const request& req) {
        if (req.uri == "/cut") {
            std::filesystem::resize_file(path, 10000);
        }
    });
    client browser(port);
    browser.send("GET /cut HTTP/1.0\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 1048576\r\n\r\n", browser.read_head());
    EXPECT_EQ(browser.read_all(), std::string(10000, 'x')) << "what the file still holds, and no more";
    EXPECT_TRUE(connections_drop_to(0));
    client next(port);
    // This URI does not trigger the cut, so the reply is made from the already shortened file and
    // its length of 10000 is true.
    next.send("GET /whole HTTP/1.0\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'x'), next.read_all());
}

TEST_F(HttpConnection, AnswersWhatTheHandlerDoesNotWithAStatus) {
    // One row of the table. A null handler stands for the default one, an empty answer selects the
    // looser check for 405, and handler_calls tells how often this row should reach the handler: 0
    // where the server must refuse by itself.
    struct status_case {
        const char* name;
        std::string sent;
        std::function<bool(const request&, reply&)> handler;
        std::string answer;
        std::size_t handler_calls;
    };
    // Fills in a good status and some content before it throws; the expected plain 500 proves that
    // none of the half-made reply gets out.
    const auto throwing = [](const request&, reply& rep) -> bool {
        rep.status = reply::ok;
        rep.content = "half";
        throw std::runtime_error("route failed");
    };
    const auto unfilled = [](const request&, reply&) { return false; };
    // The body case announces 268435457 bytes, one more than 256 MiB, and sends none of them: the
    // refusal has to come from the header alone.
    const status_case cases[] = {
        {"malformed", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", nullptr, stock(400), 0},
        {"method", "PUT /a HTTP/1.1\r\n\r\n", nullptr, "", 0},
        {"lower-case post is fine", "post /a HTTP/1.0\r\n\r\n", nullptr, ok_reply, 1},
        {"head block too large", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", nullptr,
         stock(431), 0},
        {"body too large", "POST / HTTP/1.1\r\nContent-Length: 268435457\r\n\r\n", nullptr, stock(413), 0},
        {"handler throws", "GET /a HTTP/1.0\r\n\r\n", throwing, stock(500), 1},
        {"handler leaves the reply empty", "GET /a HTTP/1.0\r\n\r\n", unfilled, stock(500), 1},
    };
    start();
    std::size_t calls = 0;
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes back to the callback of a newly made script when the row has none, so a handler
        // from an earlier row does not carry over.
        script.on_request = c.handler ? c.handler : handler_script().on_request;
        client browser(port);
        browser.send(c.sent);
        const std::string answer = browser.read_all();
        // For 405 only the status line and the Allow header are checked, not the whole reply.
        if (c.answer.empty()) {
            EXPECT_EQ(0u, answer.find("HTTP/1.0 405 Method Not Allowed\r\n"));
            EXPECT_NE(std::string::npos, answer.find("\r\nAllow: GET, POST\r\n"));
        } else {
            EXPECT_EQ(c.answer, answer);
        }
        // The server's count runs on over the whole table, so the expected one is a running sum:
        // it is 1 after the lower-case post, 2 after the throwing handler and 3 at the end.
        calls += c.handler_calls;
        EXPECT_EQ(calls, handled_requests());
    }
    // None of it harmed the server.
    script.on_request = handler_script().on_request;
    client after(port);
    after.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ok_reply, after.read_all());
    EXPECT_TRUE(connections_drop_to(0));
}

TEST_F(HttpConnection, TakesABodyUpToTheConfiguredLimit) {
    connection_limits limits;
    // The limit is inclusive: a body of 4 bytes is taken and one of 5 gets a 413.
    limits.max_body = 4;
    start(limits);
    client fits(port);
    fits.send("POST /a HTTP/1.0\r\nContent-Length: 4\r\n\r\nbody");
    EXPECT_EQ(ok_reply, fits.read_all());
    {
        // The lock lives in its own block so that it is released before the next request is sent.
        std::lock_guard lock(script.mutex);
        ASSERT_EQ(1u, script.requests.size());
        EXPECT_EQ("body", script.requests[0].content);
    }
    client too_long(port);
    too_long.send("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nbody!");
    EXPECT_EQ(stock(413), too_long.read_all());
}

// An answer that comes late (a slow session) is written when it comes; other connections go on meanwhile.
TEST_F(HttpConnection, ALateAnswerHoldsUpNoOtherConnection) {
    script.hold_answer = [](const request& req) { return req.uri == "/slow"; };
    start();
    client slow(port);
    slow.send("GET /slow HTTP/1.0\r\n\r\n");
    // Waits up to 2 seconds (400 times 5 ms) for the request to reach the handler and be held. The
    // fast requests prove something only once the slow one is pending.
    for (int i = 0; i < 400 && script.held_count() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1u, script.held_count());
    for (int i = 0; i < 3; ++i) {
        client fast(port);
        fast.send("GET /fast HTTP/1.0\r\n\r\n");
        EXPECT_EQ(ok_reply, fast.read_all());
    }
    // The held answer is released from a thread other than the test's, as a slow session would
    // deliver it.
    std::thread worker([] { scripted_handler::release_held(); });
    worker.join();
    EXPECT_EQ(ok_reply, slow.read_all());
}

// A WebSocket connection after the upgrade, with the first message already read.
class WebSocketConnection : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // Just "/ws" is upgraded; other URIs get a 404, so a wrong path fails in open() at the
        // head.
        script.on_request = [](const request& req, reply& rep) {
            if (req.uri != "/ws") {
                rep = reply::stock_reply(reply::not_found);
                return false;
            }
            rep.status = reply::switching_protocols;
            rep.headers = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
            return true;
        };
    }

    // Starts the server as well, so a test that opens a second time first calls TearDown() and
    // SetUp(). The greeting frame is read here, which makes the next frame the answer to the
    // test's own message.
    std::unique_ptr<client> open(const connection_limits& limits = {}) {
        start(limits);
        auto browser = std::make_unique<client>(port);
        browser->send("GET /ws HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                  browser->read_head());
        const client::frame first = browser->read_frame();
        EXPECT_EQ(0x1, first.opcode);
        EXPECT_TRUE(first.fin);
        EXPECT_EQ("<qo></qo>", first.payload);
        return browser;
    }

    void expect_text(client& browser, const std::string& text) {
        const client::frame answer = browser.read_frame();
        EXPECT_EQ(0x1, answer.opcode);
        EXPECT_EQ(text, answer.payload);
    }

    // Expects a close frame, then the end of the connection on both sides. The status travels high
    // byte first, so 1002 is 0x03 0xEA; without a status the payload must be empty.
    void expect_closed_with(client& browser, std::optional<std::uint16_t> status) {
        const client::frame close = browser.read_frame();
        EXPECT_EQ(0x8, close.opcode);
        const std::string expected =
            status ? std::string{static_cast<char>(*status >> 8), static_cast<char>(*status & 0xFF)} : "";
        EXPECT_EQ(expected, close.payload);
        EXPECT_TRUE(browser.closed_by_server());
        EXPECT_TRUE(connections_drop_to(0));
    }

    std::vector<std::string> messages() {
        std::lock_guard lock(script.mutex);
        return script.messages;
    }
};

TEST_F(WebSocketConnection, AnswersEveryTextMessageInOrderEvenWhenTheyArriveTogether) {
    // An empty answer is still an answer: "silent" writes nothing, yet the client gets a text
    // frame without payload. That keeps one text frame per message, with the binaries following
    // the text they belong to.
    script.on_message = [](const std::string& message, std::stringstream& answer, binary_output& binary) {
        if (message == "silent") {
            return;
        }
        answer << "re:" << message;
        if (message == "with binaries") {
            binary->push_back({1, 2, 3});
            binary->push_back(std::vector<unsigned char>(300, 7));
        }
    };
    auto browser = open();
    browser->send(client_frame(0x1, "one") + client_frame(0x1, "silent") +
                  client_frame(0x1, "with binaries"));
    expect_text(*browser, "re:one");
    expect_text(*browser, "");
    expect_text(*browser, "re:with binaries");
    const client::frame small = browser->read_frame();
    EXPECT_EQ(0x2, small.opcode);
    EXPECT_EQ(std::string("\x01\x02\x03"), small.payload);
    // 300 bytes do not fit the one-byte length form, so this frame also covers the longer one.
    const client::frame large = browser->read_frame();
    EXPECT_EQ(0x2, large.opcode);
    EXPECT_EQ(std::string(300, '\x07'), large.payload);
    EXPECT_EQ((std::vector<std::string>{"one", "silent", "with binaries"}), messages());
}

// A client gets its second message handled only once the first is answered; the answers keep their order.
TEST_F(WebSocketConnection, HandlesTheNextMessageOnlyAfterTheAnswer) {
    // Holds the first answer back although both messages are already sent.
    script.hold_message = [](const std::string& message) { return message == "slow"; };
    auto browser = open();
    browser->send(client_frame(0x1, "slow") + client_frame(0x1, "next"));
    for (int i = 0; i < 400 && script.held_count() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Leaves time for "next" to be handled too early; without this pause the check below could
    // pass before the server had a chance to go wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ((std::vector<std::string>{"slow"}), messages());
    std::thread worker([] { scripted_handler::release_held(); });
    worker.join();
    expect_text(*browser, "re:slow");
    expect_text(*browser, "re:next");
}

TEST_F(WebSocketConnection, JoinsAFragmentedMessageAndAnswersControlFrames) {
    auto browser = open();
    // Control frames may come between fragments. The pong must arrive while the text is still
    // incomplete, before the last fragment is even sent.
    browser->send(client_frame(0x1, "frag", false) + client_frame(0x9, "mid-ping") +
                  client_frame(0x0, "men", false));
    const client::frame pong = browser->read_frame();
    EXPECT_EQ(0xA, pong.opcode);
    EXPECT_EQ("mid-ping", pong.payload);
    browser->send(client_frame(0x0, "ted"));
    expect_text(*browser, "re:fragmented");

    // A binary message (fragmented too) and a pong are dropped.
    browser->send(client_frame(0x2, "bin", false) + client_frame(0x0, "ary") + client_frame(0xA, "") +
                  client_frame(0x1, "after"));
    expect_text(*browser, "re:after");
    EXPECT_EQ((std::vector<std::string>{"fragmented", "after"}), messages());
}

TEST_F(WebSocketConnection, AnswersACloseWithACloseAndLeavesTheServer) {
    auto browser = open();
    ASSERT_EQ(1u, server->connection_count());
    // The two payload bytes are the status 1000 (0x03E8), which the server is expected to send
    // back.
    browser->send(client_frame(0x8, std::string("\x03\xE8", 2)));
    expect_closed_with(*browser, 1000);
}

TEST_F(WebSocketConnection, ClosesOnUnmaskedFrames) {
    auto browser = open();
    // Written by hand because client_frame always masks: 0x81 is a final text frame, and 0x02 is a
    // length of 2 without the mask bit. A server must refuse such a frame from a client.
    browser->send(std::string("\x81\x02hi", 4));
    expect_closed_with(*browser, 1002);
    EXPECT_TRUE(messages().empty());
}

// Each fails the connection with 1002 and answers nothing else, not even the ping before the breach.
TEST_F(WebSocketConnection, FailsOnProtocolErrorsWith1002) {
    // The ping has 126 bytes, one over the limit for control frames. The close codes are 1005
    // (0x03ED), which must not be sent in a frame, and 1. Their strings get an explicit length
    // because a zero byte would otherwise end them.
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"new message inside a fragmented one",
         client_frame(0x1, "first", false) + client_frame(0x1, "second")},
        {"binary inside a fragmented text", client_frame(0x1, "first", false) + client_frame(0x2, "b")},
        {"continuation without a message", client_frame(0x0, "stray")},
        {"reserved opcode", client_frame(0x3, "?")},
        {"ping over 125 bytes", client_frame(0x9, std::string(126, 'p'))},
        {"close with one byte", client_frame(0x8, std::string(1, '\x03'))},
        {"close with a reserved code", client_frame(0x8, std::string("\x03\xED", 2))},
        {"close with a code below 1000", client_frame(0x8, std::string("\x00\x01", 2))},
    };
    for (const auto& [name, frames] : cases) {
        SCOPED_TRACE(name);
        auto browser = open();
        browser->send(frames);
        expect_closed_with(*browser, 1002);
        // Not even the unfinished "first" may reach the handler.
        EXPECT_TRUE(messages().empty());
        // The next row's open() starts a server again, so this one is taken down by hand.
        TearDown();
        SetUp();
    }
}

TEST_F(WebSocketConnection, ClosesWithTooBigForAMessageOverTheLimit) {
    connection_limits limits;
    limits.max_websocket_message = 10;
    {
        auto browser = open(limits);
        // Ten bytes are exactly the limit and get their answer; the eleven after them close the
        // connection with 1009.
        browser->send(client_frame(0x1, std::string(10, 'a')) + client_frame(0x1, std::string(11, 'b')));
        expect_text(*browser, "re:" + std::string(10, 'a'));
        expect_closed_with(*browser, 1009);
    }
    TearDown();
    SetUp();
    {
        // The limit holds for the joined fragments too.
        auto browser = open(limits);
        // Both fragments are under the limit, but 6 + 5 = 11 is over it.
        browser->send(client_frame(0x1, std::string(6, 'a'), false) + client_frame(0x0, std::string(5, 'b')));
        expect_closed_with(*browser, 1009);
    }
    // This is the message of ten bytes from the first block: the record survives the restart, and
    // neither message over the limit was handled.
    EXPECT_EQ(1u, messages().size());
}

TEST_F(WebSocketConnection, AnswersAFailedMessageWithAnErrorFrameAndCarriesOn) {
    // Text written before the throw must be dropped: the client gets an empty text frame in its
    // place, then the error as a binary frame.
    script.on_message = [](const std::string& message, std::stringstream& answer, binary_output&) {
        if (message == "boom") {
            answer << "partial";
            throw std::runtime_error("session exploded");
        }
        answer << "re:" << message;
    };
    auto browser = open();
    browser->send(client_frame(0x1, "boom"));
    expect_text(*browser, "");
    const client::frame error = browser->read_frame();
    EXPECT_EQ(0x2, error.opcode);
    const std::string text = "HTTP Server: Internal Server Error";
    // The bytes 0xF4 0x01, read low byte first, are 500. The zero byte after the text is part of
    // the payload.
    EXPECT_EQ(std::string("\x02\xF4\x01", 3) + text + std::string(1, '\0'), error.payload);

    // The connection outlives the failure, so a later message on it is answered as usual.
    browser->send(client_frame(0x1, "next"));
    expect_text(*browser, "re:next");
}

// A browser fails the whole WebSocket on a text frame that is not UTF-8 and drops it without a close; the
// page then polls no more. Text cut inside a character or read as Latin-1 must not get that far.
TEST_F(WebSocketConnection, SendsEveryTextFrameAsUtf8AndLogsTheFirstRepair) {
    script.on_message = [](const std::string& message, std::stringstream& answer, binary_output& binary) {
        // A lone 0xB5 is the micro sign in Latin-1 but not valid UTF-8, and 0xE2 0x80 are the
        // first two bytes of a three-byte character.
        answer << message << ": 1.5 \xb5V 12\xe2\x80";
        binary->push_back({0xb5, 0xff});
    };
    test::LogCapture log(logging::error);
    auto browser = open();
    browser->send(client_frame(0x1, "a") + client_frame(0x1, "b"));
    const std::string replacement = "\xef\xbf\xbd";
    for (const char* message : {"a", "b"}) {
        SCOPED_TRACE(message);
        // Each bad byte becomes its own replacement character: one for 0xB5 and two for the cut
        // character.
        expect_text(*browser, message + (": 1.5 " + replacement + "V 12" + replacement + replacement));
        // Binary frames carry bytes, not text.
        const client::frame binary = browser->read_frame();
        EXPECT_EQ(0x2, binary.opcode);
        EXPECT_EQ("\xb5\xff", binary.payload);
    }
    const std::vector<std::string> records = log.records();
    // Two messages were repaired but one record is expected. Byte 7 is the 0xB5: a one-letter
    // message and ": 1.5 " fill bytes 0 to 6.
    EXPECT_EQ(1, std::count_if(records.begin(), records.end(), [](const std::string& record) {
                  return record.find("is not UTF-8 from byte 7") != std::string::npos;
              }));
}

// A client that goes away in the middle of a conversation leaves one line in the log, so a browser that
// failed its WebSocket shows; one that goes before sending a byte (a spare connection) or after a close
// leaves none.
TEST_F(WebSocketConnection, LogsAConnectionTheClientEndsWithoutAClose) {
    // The callback brings a client to the point where it will go away; the loop then drops it. A
    // null text means that the log must stay without a line about the connection.
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<client>&)> leave;
        const char* logged;
    };
    const Case cases[] = {
        {"WebSocket dropped", [this](std::unique_ptr<client>& browser) { browser = open(); },
         "WS: Connection from 127.0.0.1 ended without a close frame (End of file)"},
        {"request cut short",
         [this](std::unique_ptr<client>& browser) {
             start();
             browser = std::make_unique<client>(port);
             browser->send("GET /ws HTTP/1.1\r\nHo");
             wait_for_connections(1);
         },
         "HTTP Server: Connection from 127.0.0.1 ended before its request was complete (End of file)"},
        {"nothing sent",
         [this](std::unique_ptr<client>& browser) {
             start();
             browser = std::make_unique<client>(port);
             wait_for_connections(1);
         },
         nullptr},
        {"close handshake",
         [this](std::unique_ptr<client>& browser) {
             browser = open();
             browser->send(client_frame(0x8, std::string("\x03\xE8", 2)));
             EXPECT_EQ(0x8, browser->read_frame().opcode);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so records of an earlier case do not count here.
        test::LogCapture log;
        std::unique_ptr<client> browser;
        c.leave(browser);
        ASSERT_TRUE(browser->connected());
        // Lets the server read what was sent before the client goes, as the expected line depends
        // on how far the conversation got.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        browser.reset();
        // The wait comes before the log is read, so the server is done with the connection by
        // then.
        EXPECT_TRUE(connections_drop_to(0));
        std::vector<std::string> ends;
        for (const std::string& record : log.records()) {
            if (record.find("Connection from") != std::string::npos) {
                ends.push_back(record);
            }
        }
        // Comparing whole lists also catches a second line about the same connection.
        EXPECT_EQ(c.logged ? std::vector<std::string>{std::string("[status] ") + c.logged}
                           : std::vector<std::string>{},
                  ends);
        TearDown();
        SetUp();
    }
}

TEST_F(WebSocketConnection, ForgetsAConnectionWhoseBrowserWentAway) {
    auto browser = open();
    ASSERT_EQ(1u, server->connection_count());
    // Destroying the client ends the connection without a close frame, so the server has to notice
    // the loss by itself.
    browser.reset();
    EXPECT_TRUE(connections_drop_to(0));
}

}  // namespace
}  // namespace kelvor::http::server::testing
