// Round trips against the simulated data server, and raw message intake compared with plain loopback TCP.

#include "client/ConnectionStateImpl.hpp"
#include "client/IOSessionRaw.hpp"
#include "client/SessionFraming.hpp"
#include "support/BlastingServer.hpp"
#include "support/SimulatedDataServer.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kelvor;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr const char* frequencyPath = "/dev1001/oscs/0/freq";

// One simulator and one connected client shared by the round-trip benchmarks.
struct SimulatorClient {
    SimulatorClient() : client(std::make_unique<ConnectionStateImpl>()) {
        client->connect("127.0.0.1", simulator.port(), QO_API_LEVEL_5);
    }
    // Must stay declared before client: it is then ready when the constructor asks for its port,
    // and still there when the client is destroyed.
    test::SimulatedDataServer simulator;
    std::unique_ptr<ConnectionStateImpl> client;
};

// Built on the first call, so a run filtered to the loopback benchmarks starts no simulator; later
// calls share the same connection.
SimulatorClient& simulatorClient() {
    static SimulatorClient instance;
    return instance;
}

// Sorts the caller's samples in place and picks percentiles by index: of 1000 samples, p50 is
// entry 500 and p99 entry 990. An empty list returns early because there is no entry to read.
void reportLatencies(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
    state.SetItemsProcessed(static_cast<std::int64_t>(microseconds.size()));
}

template <typename Call>
void roundTrips(benchmark::State& state, Call call) {
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = Clock::now();
        call();
        // The clock is read before push_back runs, so a reallocation past the 65536 reserved
        // entries does not enter the recorded latency.
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatencies(state, latencies);
}

void BM_SetDoubleRoundTrip(benchmark::State& state) {
    ConnectionStateImpl& client = *simulatorClient().client;
    double value = 1000;
    roundTrips(state, [&] {
        // Alternates 2000 and 1000, so successive writes never carry the same value.
        value = value == 1000 ? 2000 : 1000;
        client.setDouble(frequencyPath, value, ConnectionState::SET_ACKNOWLEDGED);
    });
}
BENCHMARK(BM_SetDoubleRoundTrip)->UseRealTime();

void BM_GetDoubleRoundTrip(benchmark::State& state) {
    ConnectionStateImpl& client = *simulatorClient().client;
    double value = 0;
    roundTrips(state, [&] { client.getDouble(frequencyPath, value); });
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_GetDoubleRoundTrip)->UseRealTime();

// Whole frames of `payload` bytes, about 4 MiB in all.
std::vector<std::uint8_t> eventBlock(std::size_t payload) {
    std::vector<std::uint8_t> block;
    const std::size_t frame = frameHeaderSize + payload;
    // Stops at the last frame that fits whole in 4 MiB: 64 payloads of 65536 bytes would fill it
    // without headers, so fewer than 64 such frames go in. A frame larger than 4 MiB leaves the
    // block empty.
    while (block.size() + frame <= 4 * 0x100000) {
        const std::size_t at = block.size();
        block.resize(at + frame, 0x5A);
        // The pointer is taken after resize, which may move the buffer; the header overwrites the
        // first of the 0x5A filler bytes.
        writeFrameHeader(block.data() + at, 15, static_cast<std::uint32_t>(payload), 0);
    }
    return block;
}

// Both intake benchmarks run each pass to this count of received bytes, headers included, which
// makes their rates comparable.
constexpr std::size_t bytesPerIteration = 64 * 0x100000;

void BM_PlainLoopbackTcp(benchmark::State& state) {
    BlastingServer peer(eventBlock(static_cast<std::size_t>(state.range(0))), false);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(peer.endpoint());
    socket.set_option(asio::socket_base::receive_buffer_size(0x100000));
    std::vector<std::uint8_t> buffer(0x100000);
    for (auto _ : state) {
        std::size_t received = 0;
        // read_some returns what has arrived, up to 1 MiB, so a pass may overshoot its 64 MiB by
        // less than 1 MiB; the reported rate counts the nominal 64.
        while (received < bytesPerIteration) {
            received += socket.read_some(asio::buffer(buffer));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
    socket.close();
}
BENCHMARK(BM_PlainLoopbackTcp)->Arg(256)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SessionMessageIntake(benchmark::State& state) {
    const std::size_t payload = static_cast<std::size_t>(state.range(0));
    BlastingServer peer(eventBlock(payload), false);
    IOSessionRaw session(peer.endpoint());
    MessageQueue messages;
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        std::size_t received = 0;
        while (received < bytesPerIteration) {
            session.read(messages);
            for (SessionRawSeqRD_t& message : messages) {
                // Messages handled earlier may still be in the queue, which outlives the pass; the
                // done flag keeps them from being counted twice.
                if (!message.isDone()) {
                    // Reading the last byte needs a length of at least 1; the frames here carry
                    // 256 or 65536 bytes.
                    checksum += message.data[message.length - 1];
                    received += message.length + frameHeaderSize;
                    message.markDone();
                }
            }
            // Waits briefly for more data instead of spinning on an empty queue.
            session.waitForData(std::chrono::milliseconds(1));
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
}
BENCHMARK(BM_SessionMessageIntake)->Arg(256)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
