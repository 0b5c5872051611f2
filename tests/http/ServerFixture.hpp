#pragma once

// A server on a free loopback port with a scripted request handler, run on a thread of its own, and a plain
// blocking client with a receive time-out so that a missing answer fails a test instead of hanging it.

#include "http/BasicServer.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvor::http::server::testing {

// What the fixture's handler answers to every request.
inline const std::string ok_reply = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n";

// What the scripted handler does; set before the server is built.
struct handler_script {
    std::function<bool(const request&, reply&)> on_request = [](const request&, reply& rep) {
        rep = reply::stock_reply(reply::ok);
        return false;
    };
    std::function<void(const std::string&, std::stringstream&, binary_output&)> on_message =
        [](const std::string& message, std::stringstream& answer, binary_output&) {
            answer << "re:" << message;
        };

    // True for a request whose answer the test gives later (release_held), as a slow session would.
    std::function<bool(const request&)> hold_answer;
    std::function<bool(const std::string&)> hold_message;
    std::function<std::optional<reply>(const request&)> refuse_body;

    // What the handler saw, for the test to check.
    std::mutex mutex;
    std::vector<request> requests;
    std::vector<std::function<void()>> held;

    std::size_t held_count() {
        std::lock_guard lock(mutex);
        return held.size();
    }
    std::vector<std::string> messages;
    int stops = 0;
};

class scripted_handler {
public:
    static inline handler_script* script = nullptr;

    scripted_handler(double, const WebServerProperties&) {}

    void handle_request(request req, request_done done) {
        {
            std::lock_guard lock(script->mutex);
            script->requests.push_back(req);
        }
        reply rep;
        const bool upgrade = script->on_request(req, rep);
        request_answer answer{std::move(rep), upgrade};
        if (script->hold_answer && script->hold_answer(req)) {
            std::lock_guard lock(script->mutex);
            script->held.push_back([done, answer] { done(answer); });
            return;
        }
        done(std::move(answer));
    }

    void handle_request_ws(const std::string& message, const boost::asio::any_io_executor&, message_done done) {
        {
            std::lock_guard lock(script->mutex);
            script->messages.push_back(message);
        }
        std::stringstream text;
        message_answer answer{{}, std::make_unique<binary_output::element_type>()};
        script->on_message(message, text, answer.binary);
        answer.text = text.str();
        if (script->hold_message && script->hold_message(message)) {
            std::lock_guard lock(script->mutex);
            auto kept = std::make_shared<message_answer>(std::move(answer));
            script->held.push_back([done, kept] { done(std::move(*kept)); });
            return;
        }
        done(std::move(answer));
    }

    std::optional<reply> refuse_large_body(const request& head, std::uint64_t /*length*/,
                                           std::uint64_t /*max_commands*/) const {
        if (script->refuse_body) {
            return script->refuse_body(head);
        }
        return std::nullopt;
    }

    // Gives the answers held so far, from the calling thread.
    static void release_held() {
        std::vector<std::function<void()>> held;

        {
            std::lock_guard lock(script->mutex);
            held.swap(script->held);
        }
        for (const auto& give : held) {
            give();
        }
    }

    void stop() {
        std::lock_guard lock(script->mutex);
        ++script->stops;
    }
};

using test_server = basic_server<scripted_handler>;

inline WebServerProperties properties_for_port(std::uint16_t port) {
    return WebServerProperties("127.0.0.1", {port}, true, false, "127.0.0.1", 8005, "/nonexistent/resources",
                               "/nonexistent/settings", "/nonexistent/data", 0, 5);
}

// A 200 reply that sends the file as its body, with its length.
inline reply file_reply(const std::string& path) {
    reply rep;
    rep.status = reply::ok;
    rep.file_body = FileBody::open(path);
    if (rep.file_body) {
        rep.headers = {{"Content-Length", std::to_string(rep.file_body->size())}};
    }
    return rep;
}

// A blocking client socket that gives up on a read after two seconds (or the time-out set); it connects
// from the loopback address given in host order, 127.0.0.1 unless told otherwise.
class client {
public:
    explicit client(std::uint16_t port, std::uint32_t source = INADDR_LOOPBACK)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        set_timeout(std::chrono::milliseconds(2000));
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    client(const client&) = delete;
    client& operator=(const client&) = delete;
    ~client() { ::close(fd_); }

    bool connected() const { return connected_; }

    void set_timeout(std::chrono::milliseconds timeout) {
        timeval value{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    }

    void send(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        }
    }
    void send(const std::string& text) { send(text.data(), text.size()); }
    void send(const std::vector<std::uint8_t>& bytes) { send(bytes.data(), bytes.size()); }

    // Up to `size` bytes; fewer when the server closed or the time-out passed.
    std::string read(std::size_t size) {
        std::string data;
        char buffer[65536];
        while (data.size() < size) {
            const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, size - data.size()), 0);
            if (got <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(got));
        }
        return data;
    }

    // Everything until the server closes (or the time-out passes).
    std::string read_all() { return read(std::string::npos); }

    // True when the server has closed its side: a read ends at once without data.
    bool closed_by_server() {
        char byte;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

    // The HTTP head of a reply, up to and including the blank line.
    std::string read_head() {
        std::string head;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            const std::string byte = read(1);
            if (byte.empty()) {
                break;
            }
            head += byte;
        }
        return head;
    }

    struct frame {
        bool fin = false;
        int opcode = -1;  // -1: no frame arrived
        std::string payload;
    };

    // One frame as the server sends it (never masked).
    frame read_frame() {
        frame result;
        const std::string head = read(2);
        if (head.size() < 2) {
            return result;
        }
        result.fin = (head[0] & 0x80) != 0;
        result.opcode = head[0] & 0x0F;
        std::uint64_t size = static_cast<unsigned char>(head[1]) & 0x7F;
        if (size >= 126) {
            const std::string extended = read(size == 126 ? 2 : 8);
            size = 0;
            for (const char c : extended) {
                size = (size << 8) | static_cast<unsigned char>(c);
            }
        }
        result.payload = read(size);
        return result;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Runs a test_server on a free port.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override { scripted_handler::script = &script; }

    void start(const connection_limits& limits = {}) {
        server = std::make_unique<test_server>(properties_for_port(0), limits);
        port = server->listening_port();
        io_thread = std::thread([this] { server->run(); });
    }

    void TearDown() override {
        if (server) {
            server->stop();
            io_thread.join();
            server.reset();
        }
        scripted_handler::script = nullptr;
    }

    // The server accepts on its own time: a client's connect returns before the server counts it.
    void wait_for_connections(std::size_t count) {
        for (int i = 0; i < 400 && server->connection_count() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(count, server->connection_count());
    }

    // Waits a short while for the server to forget its connections.
    bool connections_drop_to(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            if (server->connection_count() == count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::size_t handled_requests() {
        std::lock_guard lock(script.mutex);
        return script.requests.size();
    }

    handler_script script;
    std::unique_ptr<test_server> server;
    std::uint16_t port = 0;
    std::thread io_thread;
};

}  // namespace kelvor::http::server::testing
