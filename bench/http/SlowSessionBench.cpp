// Answer times of 20 sessions polling over HTTP while a 21st session takes 500 ms for every answer, beside
// the same run without the slow session. The figure that counts is p99_ms of the slow run: the slow
// session's calls sit on its own lane, so the others should not see them. Run in a Release build.

#include "http/Server.hpp"
#include "support/BenchTime.hpp"
#include "support/CheckoutPaths.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;
namespace http = kelvor::http::server;

// Taken from the answer to a session's first page and sent back as headers with each of its polls.
struct credentials {
    std::string id;
    std::string token;
};

// The request asks for the close, since the answer is read until the server ends the connection.
std::string round_trip(std::uint16_t port, const std::string& request) {
    // Each call has its own context and connection, so threads can call this at the same time
    // without sharing anything. The measured latency therefore includes the TCP connect.
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), port});
    boost::asio::write(socket, boost::asio::buffer(request));
    std::string answer;
    // The read normally ends with an end-of-file error, which must not throw here. The error is
    // not looked at, so an answer cut short comes back as far as it was read.
    boost::system::error_code error;
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
    return answer;
}

// Matches the name exactly, case included, and only at the start of a line. A missing header gives
// an empty string.
std::string header_of(const std::string& answer, const std::string& name) {
    const auto start = answer.find("\r\n" + name + ": ");
    if (start == std::string::npos) {
        return {};
    }
    // The 4 covers the line break before the name and the colon and space after it: for
    // qoSessionId, 11 characters long, the value starts 15 after the match.
    const auto value = start + name.size() + 4;
    return answer.substr(value, answer.find("\r\n", value) - value);
}

std::string poll_request(std::uint16_t port, const credentials& session) {
    return "POST /pollAJAX HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nqoSessionId: " + session.id + "\r\nqoSessionToken: " + session.token +
           "\r\nContent-Length: 0\r\n\r\n";
}

void BM_PollLatencyBesideASlowSession(benchmark::State& state) {
    // The 21st session polls in both runs; the argument only switches its delay, so the number of
    // connections competing is comparable.
    const bool with_slow_session = state.range(0) != 0;
    const auto root =
        std::filesystem::temp_directory_path() / ("kelvor-slow-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "data" / "Log");
    const kelvor::WebServerProperties properties(
        "127.0.0.1", {0}, true, false, "127.0.0.1", 8005, kelvor::test::sourceDir().string() + "/resources",
        (root / "settings").string(), (root / "data").string(), 255, 5);
    http::request_handler_settings settings;
    settings.session_workers = 8;
    // The delay goes to the session with id 0, while the slow thread polls with sessions[0]. The
    // run relies on both being the same, the first session opened.
    settings.before_session_call = [with_slow_session](const std::string& id) {
        if (with_slow_session && id == "0") {
            std::this_thread::sleep_for(500ms);
        }
    };
    http::server server(properties, http::connection_limits{}, settings);
    const std::uint16_t port = server.listening_port();
    // The server runs on its own thread, since this one fetches the pages below and waits for
    // their answers.
    std::thread io([&] { server.run(); });

    std::vector<credentials> sessions;
    // The pages are fetched one after another, so the order of the sessions is fixed: index 0 is
    // the slow one, 1 to 20 belong to the clients.
    for (int i = 0; i < 21; ++i) {
        const std::string page = round_trip(port, "GET / HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1:" +
                                                      std::to_string(port) + "\r\n\r\n");
        sessions.push_back({header_of(page, "qoSessionId"), header_of(page, "qoSessionToken")});
    }

    std::vector<double> latencies_ms;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The flag is checked only between calls, so the join further down can wait for one more
        // delayed answer. That wait lengthens the iteration's time but not the latencies.
        std::thread slow([&] {
            while (!done) {
                round_trip(port, poll_request(port, sessions[0]));
            }
        });
        // Gives the slow session time to have a call under way before the first client measures.
        std::this_thread::sleep_for(50ms);
        // Each client appends to its own vector and the outer one keeps its size while they run,
        // so no lock is needed. They are merged after the joins.
        std::vector<std::vector<double>> per_client(20);
        std::vector<std::thread> clients;
        for (std::size_t c = 0; c < per_client.size(); ++c) {
            clients.emplace_back([&, c] {
                for (std::int64_t i = 0; i < kelvor::bench::benchSize(200); ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    round_trip(port, poll_request(port, sessions[c + 1]));
                    per_client[c].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                            .count());
                }
            });
        }
        for (auto& client : clients) {
            client.join();
        }
        done = true;
        slow.join();
        for (const auto& one : per_client) {
            latencies_ms.insert(latencies_ms.end(), one.begin(), one.end());
        }
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    // Needs the sorted list. The position is rounded down: with 4000 latencies, 0.99 * 3999 =
    // 3959.01 takes element 3959.
    const auto at = [&](double share) {
        return latencies_ms[static_cast<std::size_t>(share * static_cast<double>(latencies_ms.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies_ms.back();
    // The server is stopped before its thread is joined, and the folder goes only once that thread
    // has ended.
    server.stop();
    io.join();
    std::filesystem::remove_all(root);
}

// One iteration already collects the latencies of all 20 clients. Real time is used because the
// work happens on other threads, whose CPU time the benchmark thread does not see.
BENCHMARK(BM_PollLatencyBesideASlowSession)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
