// Demodulator samples from a data server through DAQConnection::poll into a DAQNodeTree, in samples/s and
// MB/s, beside the plain loopback TCP rate of the same machine in the same run: the steady state (after a
// warm-up round), over loopback TCP, in-process from the client's side. Two sources: the simulator in its own
// process (its own generation rate is the ceiling; asked_samples_per_s and delivered_fraction show whether it
// kept up) and a peer thread that writes ready-made demodulator event frames as fast as the socket takes them
// (the ceiling is the client). allocs_per_event counts heap allocations per event of 1000 samples in the steady
// state, the tree's sample storage already grown.

#include "client/LittleEndian.hpp"
#include "client/QOEvent.hpp"
#include "client/QOSamples.hpp"
#include "client/SessionFraming.hpp"
#include "daq/DAQConnection.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/BenchTime.hpp"
#include "support/BlastingServer.hpp"
#include "support/SimulatedDataServer.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace {

std::atomic<std::uint64_t> allocations{0};
}

// The counting replacements below pair malloc with free; GCC cannot see that they replace each other.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace kelvor;
using bench::benchTime;
namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::uint32_t kSamplesPerFrame = 1000;
constexpr std::size_t kBlockBytes = 4 * 0x100000;
constexpr auto kWindow = 2s;
// Eight demodulators: the largest KX2 family member.
const std::vector<std::string> kEightDemodulators{"--device", "KX2IS@dev1001"};

std::vector<std::uint8_t> demodFrames(std::size_t demods) {
    std::vector<std::uint8_t> block;
    // Each demodulator's own gapless time line; only the repetition of the block steps back.
    std::vector<std::uint64_t> next(demods, 1000);
    for (std::size_t frame = 0;; ++frame) {
        const std::string path = "/dev1001/demods/" + std::to_string(frame % demods) + "/sample";
        const std::size_t body = 2 + 4 + 2 + path.size() + kSamplesPerFrame * sizeof(QODemodSample);
        if (block.size() + frameHeaderSize + body > kBlockBytes) {
            return block;
        }
        const std::size_t at = block.size();
        block.resize(at + frameHeaderSize);
        writeFrameHeader(block.data() + at, 15, static_cast<std::uint32_t>(body), 0);
        appendLittleEndian<std::uint16_t>(block, QO_VALUE_TYPE_DEMOD_SAMPLE);
        appendLittleEndian<std::uint32_t>(block, kSamplesPerFrame);
        appendLittleEndian<std::uint16_t>(block, static_cast<std::uint16_t>(path.size()));
        block.insert(block.end(), path.begin(), path.end());
        std::uint64_t& ts = next[frame % demods];
        for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
            QODemodSample sample{};
            sample.timeStamp = ts;
            sample.x = 1e-3;
            ts += 16;
            appendLittleEndian(block, sample);
        }
    }
}

struct Intake {
    std::uint64_t samples = 0;
    std::uint64_t allocations = 0;
    std::uint64_t polls = 0;
    double seconds = 0;
};

// Polls in rounds of 50 ms; after each round the samples are dropped and their storage kept, as a session
// does when it hands its chunks on.
Intake pollFor(DAQConnection& connection, DAQNodeTree& tree, std::chrono::steady_clock::duration window) {
    Intake intake;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + window;
    while (std::chrono::steady_clock::now() < end) {
        const std::uint64_t before = allocations.load();
        connection.poll(0.05, 10, tree, 0, 1);
        intake.allocations += allocations.load() - before;
        ++intake.polls;
        for (auto& [path, node] : tree) {
            auto& chunk = dynamic_cast<qoData<qoDemodSample>&>(*node).lastDataChunk();
            intake.samples += chunk.data.size();
            chunk.data.clear();
        }
    }
    intake.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return intake;
}

void report(benchmark::State& state, const Intake& intake) {
    state.SetIterationTime(intake.seconds);
    const double events = static_cast<double>(intake.samples) / kSamplesPerFrame;
    state.counters["samples_per_s"] = static_cast<double>(intake.samples) / intake.seconds;
    state.counters["MB_per_s"] =
        static_cast<double>(intake.samples) * sizeof(QODemodSample) / intake.seconds / 1e6;
    state.counters["allocs_per_poll"] =
        static_cast<double>(intake.allocations) / static_cast<double>(intake.polls);
    state.counters["allocs_per_event"] = events > 0 ? static_cast<double>(intake.allocations) / events : 0.0;
}

void BM_PlainLoopbackTcp(benchmark::State& state) {
    BlastingServer peer(demodFrames(8), false);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), peer.port()});
    std::vector<std::uint8_t> buffer(0x100000);
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < benchTime(kWindow)) {
            bytes += socket.read_some(asio::buffer(buffer));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
    }
}
BENCHMARK(BM_PlainLoopbackTcp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PollIntakeFromBlastingPeer(benchmark::State& state) {
    BlastingServer peer(demodFrames(8), true);
    DAQConnection connection("127.0.0.1", peer.port(), QO_API_LEVEL_5);
    connection.connect();
    connection.cacheClockBase("/dev1001/", 1 / 210e6);
    DAQNodeTree tree;
    // Grows the storage. Half a second was too short: the rounds after it still took more samples than the
    // storage held, and the page faults of that growth (costly on a virtual machine) were counted as intake.
    pollFor(connection, tree, benchTime(2s));
    for (auto _ : state) {
        report(state, pollFor(connection, tree, benchTime(kWindow)));
    }
}
BENCHMARK(BM_PollIntakeFromBlastingPeer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The client layer alone: pollEvent into one event record, no tree. Tells the allocations of the transport
// from those of the tree filling.
void BM_PollEventOnlyFromBlastingPeer(benchmark::State& state) {
    BlastingServer peer(demodFrames(8), true);
    DAQConnection connection("127.0.0.1", peer.port(), QO_API_LEVEL_5);
    connection.connect();
    auto event = std::make_unique<QOEvent>();
    for (int warmUp = 0; warmUp < 1000; ++warmUp) {
        connection.pollEvent(event.get(), 10);
    }
    for (auto _ : state) {
        std::uint64_t events = 0;
        const std::uint64_t before = allocations.load();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < benchTime(kWindow)) {
            connection.pollEvent(event.get(), 10);
            events += event->count != 0 ? 1 : 0;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["events_per_s"] = static_cast<double>(events) / seconds;
        state.counters["allocs_per_event"] =
            static_cast<double>(allocations.load() - before) / static_cast<double>(events);
    }
}
BENCHMARK(BM_PollEventOnlyFromBlastingPeer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The tree filling alone, without the network: demodulator nodes (the argument) take events of 1000 gapless
// samples in turn until each holds a round's worth (about 5 MB, what one demodulator brings in 50 ms at the
// blasting rate), then drop them and keep the storage, as pollFor does. Tells the node's cost per byte from
// the transport's.
void BM_AppendDemodEvents(benchmark::State& state) {
    auto event = std::make_unique<QOEvent>();
    event->valueType = QO_VALUE_TYPE_DEMOD_SAMPLE;
    event->count = kSamplesPerFrame;
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<qoData<qoDemodSample>>> nodes;
    std::vector<std::uint64_t> timestamps(count, 1000);
    while (nodes.size() < count) {
        nodes.push_back(std::make_unique<qoData<qoDemodSample>>(1));
        nodes.back()->resizeChunks(1);
    }
    constexpr std::size_t kEventsPerRound = 80;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t e = 0; e < kEventsPerRound * nodes.size(); ++e) {
            const std::size_t n = e % nodes.size();
            // Filled as poll leaves it: the event's data were just written.
            state.PauseTiming();
            for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
                QODemodSample sample{};
                sample.timeStamp = timestamps[n];
                timestamps[n] += 16;
                std::memcpy(event->data + i * sizeof sample, &sample, sizeof sample);
            }
            state.ResumeTiming();
            nodes[n]->appendData(*event);
        }
        bytes += kEventsPerRound * nodes.size() * kSamplesPerFrame * sizeof(QODemodSample);
        for (auto& node : nodes) {
            node->lastDataChunk().data.clear();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_AppendDemodEvents)->Arg(1)->Arg(8);

void BM_PollIntakeFromSimulator(benchmark::State& state) {
    kelvor::test::SimulatedDataServer server(kEightDemodulators);
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    for (int demod = 0; demod < 8; ++demod) {
        const std::string base = "/dev1001/demods/" + std::to_string(demod) + "/";
        connection.setInt(base + "enable", 1);
        // A smoke run streams a hundredth: at full rate a sanitized simulator on a small machine falls so far
        // behind that the set-up's commands time out.
        connection.setDouble(base + "rate", static_cast<double>(bench::benchSize(state.range(0))));
    }
    connection.subscribe("/dev1001/demods/*/sample");
    DAQNodeTree tree;
    pollFor(connection, tree, benchTime(1s));
    for (auto _ : state) {
        const Intake intake = pollFor(connection, tree, benchTime(kWindow));
        report(state, intake);
        // What was asked for beside what came: a simulator that cannot make its streams at the asked rate, or a
        // client that lags so far that the simulator drops events, shows as a fraction below 1.
        const double asked = 8 * static_cast<double>(bench::benchSize(state.range(0)));
        state.counters["asked_samples_per_s"] = asked;
        state.counters["delivered_fraction"] = static_cast<double>(intake.samples) / intake.seconds / asked;
    }
}
// Rates per demodulator that the simulator makes in time on one core: at 1.6 MSa/s each it made about a hundredth of
// what was asked, so the figure told the simulator's speed, not the intake's (the blasting peer tells that).
BENCHMARK(BM_PollIntakeFromSimulator)
    ->Arg(25000)
    ->Arg(200000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
