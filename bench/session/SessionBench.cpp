// N browser sessions in this process, each with its own connection to the simulator, each polled by its own client
// thread at 20 Hz (updateTimers and pollAJAX, as the front end's worker does). In-process: no HTTP and no device
// page (no figure draws), so the figures are the session layer's own cost, a floor under what a page meets; a
// page's answers over HTTP with a live Plotter are measured by bench/session/session_rss.py. Streaming: every
// session subscribes a demodulator stream, so its update thread polls at full pace and hands data over under the
// session lock while the client polls. Idle: connected sessions with nothing subscribed and no client.
// Counters: answer latency p50/p99 (ms) of the steady polling, first_answer_p99_ms of every client's first
// answer (the cold one, with the session's whole state), the frame rate each client reached (Hz), and CPU in
// percent of one core: cpu_percent for the whole process (sessions and the client threads, which stand in for
// the front end), session_cpu_percent for the session update threads alone.

#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "node/Data.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionImpl.hpp"
#include "support/BenchTime.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kelvor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::benchTime;

constexpr auto kFrameInterval = 50ms;
constexpr auto kWindow = 5s;
// Idle sessions slow down step by step after their start: measure once they have.
constexpr auto kIdleSettling = 9s;
constexpr const char* kDemodSample = "/dev1001/demods/0/sample";
constexpr double kSessionDemodRate = 1000;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the threads named after the session component, from the scheduler's nanosecond run times
// (the tick-based figures are too coarse for threads that wake briefly).
double sessionThreadsCpuSeconds() {
    double nanoseconds = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "HTTPSession") {
            continue;
        }
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0;
        schedstat >> onCpu;
        nanoseconds += onCpu;
    }
    return nanoseconds / 1e9;
}

struct Sessions {
    Sessions(test::SimulatedDataServer& server, std::size_t count, bool streaming)
        : settings("127.0.0.1", {8006}, true, false, "127.0.0.1", server.port(),
                   (kelvor::test::sourceDir() / "resources").string(), "/tmp", "/tmp", 0, 5) {
        for (std::size_t i = 0; i < count; ++i) {
            auto& session = *list.emplace_back(
                std::make_unique<HTTPSession>(&settings, std::to_string(i + 1), nullptr, nullptr));
            // The session's update thread connects after the start; only then can it be told to stream.
            session.start();
            if (streaming) {
                DAQConnection& connection = session.implementation().connection;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!connection.isConnected() && std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                connection.setDouble("/dev1001/demods/0/rate", kSessionDemodRate);
                connection.subscribe(kDemodSample);
            }
            session.implementation().wake();
        }
    }
    ~Sessions() {
        for (auto& session : list) {
            session->stop();
        }
    }

    WebServerProperties settings;
    std::vector<std::unique_ptr<HTTPSession>> list;
};

// One answer as the front end's worker asks for it; returns its latency.
double pollOnceMs(HTTPSession& session) {
    const auto start = Clock::now();
    session.updateTimers(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    HTTPSession::BinaryOutput binary;
    benchmark::DoNotOptimize(session.pollUpdates(binary, ""));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One client: polls at 20 Hz on a fixed schedule until the end and records each answer's latency.
void pollAt20Hz(HTTPSession& session, Clock::time_point end, std::vector<double>& latenciesMs) {
    for (auto next = Clock::now(); next < end; next += kFrameInterval) {
        std::this_thread::sleep_until(next);
        latenciesMs.push_back(pollOnceMs(session));
    }
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

void BM_InProcessSessionsPolledAt20Hz(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    test::SimulatedDataServer server;
    Sessions sessions(server, count, true);
    std::this_thread::sleep_for(benchTime(1s));  // streams running, buffers warm
    // The first answer carries the page's whole state, which a page load asks for once: it is the cold
    // figure, and the 20 Hz window measures the steady polling after it.
    std::vector<std::thread> firstClients;
    std::vector<double> firstAnswersMs(count);
    for (std::size_t i = 0; i < count; ++i) {
        firstClients.emplace_back([&, i] { firstAnswersMs[i] = pollOnceMs(*sessions.list[i]); });
    }
    for (auto& client : firstClients) {
        client.join();
    }
    std::vector<std::vector<double>> latencies(count);
    double cpuSeconds = 0;
    double sessionCpuSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const double sessionCpuBefore = sessionThreadsCpuSeconds();
        const auto start = Clock::now();
        const auto end = start + benchTime(kWindow);
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < count; ++i) {
            clients.emplace_back(pollAt20Hz, std::ref(*sessions.list[i]), end, std::ref(latencies[i]));
        }
        for (auto& client : clients) {
            client.join();
        }
        wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpuSeconds = processCpuSeconds() - cpuBefore;
        sessionCpuSeconds = sessionThreadsCpuSeconds() - sessionCpuBefore;
    }
    std::vector<double> all;
    std::size_t answers = 0;
    for (const auto& one : latencies) {
        all.insert(all.end(), one.begin(), one.end());
        answers += one.size();
    }
    // Demodulator samples waiting in the session buffers at the end: the streams reached every session.
    double buffered = 0;
    for (auto& session : sessions.list) {
        auto& s = session->implementation();
        std::lock_guard lock(s.sessionMutex);
        const auto node = s.buffer.polled().find(kDemodSample);
        if (node != s.buffer.polled().end() && !node->second->empty()) {
            buffered +=
                double(dynamic_cast<qoData<qoDemodSample>&>(*node->second).lastDataChunk().data.size());
        }
    }
    state.counters["first_answer_p99_ms"] = percentile(firstAnswersMs, 0.99);
    state.counters["p50_ms"] = percentile(all, 0.50);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["fps_per_client"] = double(answers) / double(count) / wallSeconds;
    state.counters["cpu_percent"] = 100 * cpuSeconds / wallSeconds;
    state.counters["session_cpu_percent"] = 100 * sessionCpuSeconds / wallSeconds;
    state.counters["buffered_samples_per_session"] = buffered / double(count);
}
BENCHMARK(BM_InProcessSessionsPolledAt20Hz)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_IdleSessions(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    test::SimulatedDataServer server;
    Sessions sessions(server, count, false);
    std::this_thread::sleep_for(benchTime(kIdleSettling));
    double sessionCpuSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const double before = sessionThreadsCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(benchTime(kWindow));
        wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        sessionCpuSeconds = sessionThreadsCpuSeconds() - before;
    }
    state.counters["session_cpu_percent"] = 100 * sessionCpuSeconds / wallSeconds;
}
BENCHMARK(BM_IdleSessions)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
