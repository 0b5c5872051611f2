#include "module/DAQZoomFFT.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "base/TempFolder.hpp"
#include "daq/DAQConnection.hpp"
#include "module/DAQBwTc.hpp"
#include "module/ModuleTestServer.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::eventually;

constexpr const char* kZoomDemod0 = "/dev1001/demods/0/sample";
constexpr const char* kZoomDemod1 = "/dev1001/demods/1/sample";
// The simulated resonator behind signal output 0.
constexpr double kZoomQuality = 20.0;
constexpr double kZoomResonance = 100e3;

// One module on a simulator of this suite's own, so that the instrument settings reach no other test.
class ZoomFFTModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new test::SimulatedDataServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    ZoomFFTModule()
        : module(nullptr, {"127.0.0.1", server_->port(), 5}, {folder.path().string(), ""}),
          instrument("127.0.0.1", server_->port(), QO_API_LEVEL_5) {
        instrument.connect();
        // Demodulator 0 on oscillator 0 at the resonance, demodulator 1 on oscillator 1; only output 0
        // drives.
        instrument.setDouble("/dev1001/oscs/0/freq", kZoomResonance);
        instrument.setDouble("/dev1001/oscs/1/freq", kZoomResonance);
        instrument.setInt("/dev1001/demods/1/oscselect", 1);
        instrument.setInt("/dev1001/sigouts/0/enables/1", 0);
        instrument.setDouble("/dev1001/sigouts/0/amplitudes/0", 0.5);
        for (const char* demod : {"0", "1"}) {
            const std::string base = std::string("/dev1001/demods/") + demod + "/";
            instrument.setInt(base + "enable", 1);
            instrument.setDouble(base + "rate", 400.0);
            instrument.setDouble(base + "timeconstant", 1e-4);
            instrument.setInt(base + "order", 3);
        }
        set("device", "dev1001");
        module.start();
    }
    ~ZoomFFTModule() override { module.stop(); }

    void set(const std::string& name, int64_t value) { module.set("zoomFFT/" + name, value); }
    void set(const std::string& name, double value) { module.set("zoomFFT/" + name, value); }
    void set(const std::string& name, const char* value) {
        module.set("zoomFFT/" + name, std::string(value));
    }
    int64_t integer(const std::string& name) {
        return test::moduleParameter<CoreInteger>(module, "zoomFFT/" + name);
    }
    double number(const std::string& name) {
        return test::moduleParameter<CoreDouble>(module, "zoomFFT/" + name);
    }

    // The newest spectrum of a node of a read, or null.
    static const CoreSpectrumWave* newest(DAQNodeTree& tree, const std::string& path) {
        const auto found = tree.find(path);
        if (found == tree.end()) {
            return nullptr;
        }
        auto& node = dynamic_cast<qoData<CoreSpectrumWave>&>(*found->second);
        if (node.chunks.empty() || node.chunks.back()->data.empty()) {
            return nullptr;
        }
        return &node.chunks.back()->data.back();
    }

    // The first spectrum of a read with fewer points than the count, or null. A read holds the full-length
    // spectra made since the last one, but a loop's previews replace each other: only its newest is there.
    static const CoreSpectrumWave* shorterThan(DAQNodeTree& tree, const std::string& path, uint64_t count) {
        const auto found = tree.find(path);
        if (found == tree.end()) {
            return nullptr;
        }
        for (const auto& chunk : dynamic_cast<qoData<CoreSpectrumWave>&>(*found->second).chunks) {
            for (const CoreSpectrumWave& spectrum : chunk->data) {
                if (spectrum.samplecount < count) {
                    return &spectrum;
                }
            }
        }
        return nullptr;
    }

    // Endless spectra of 2^bit points of demodulator 0 streaming 16 kSa/s.
    void executeEndlessAt16kSa(int64_t bit) {
        instrument.setDouble("/dev1001/demods/0/rate", 16000.0);
        module.subscribe(kZoomDemod0);
        set("bit", bit);
        set("endless", int64_t{1});
        module.execute();
    }

    // Reads until the condition holds on a read (at most 10 s).
    bool readUntil(const std::function<bool(DAQNodeTree&)>& condition) {
        return eventually([&] {
            DAQNodeTree tree;
            module.read(tree, false);
            return condition(tree);
        });
    }

    static test::SimulatedDataServer* server_;
    test::TempFolder folder;
    DAQZoomFFT module;
    DAQConnection instrument;
};

test::SimulatedDataServer* ZoomFFTModule::server_ = nullptr;

TEST_F(ZoomFFTModule, ExecuteWithoutDeviceRaisesTheDeviceError) {
    set("device", "");
    try {
        module.execute();
        ADD_FAILURE() << "no error";
    } catch (const QOAPIException& error) {
        EXPECT_EQ(
            error.getMessage(),
            "Device has not been set. The parameter 'zoomFFT/device' must be set to a device ID in order "
            "for the zoom FFT module to work.");
    }
}

TEST_F(ZoomFFTModule, ABeatOfOneKilohertzShowsAtPlusDInXYAndAtDInR) {
    // Oscillator 1 at +1 kHz drives output 0 beside demodulator 0's own drive: demodulator 0 hears it as a
    // phasor rotating at +1 kHz. 16 kSa/s and 1024 points put 1 kHz on bin 64.
    // A strong own drive keeps the magnitude's harmonics of the beat (mode 1) under 1 % of the beat.
    instrument.setDouble("/dev1001/sigouts/0/amplitudes/0", 2.0);
    const double amplitude = 0.05;
    const double offset = 1000.0;
    instrument.setDouble("/dev1001/oscs/1/freq", kZoomResonance + offset);
    instrument.setDouble("/dev1001/sigouts/0/amplitudes/1", amplitude);
    instrument.setInt("/dev1001/sigouts/0/enables/1", 1);
    instrument.setDouble("/dev1001/demods/0/rate", 16000.0);
    const double tc = instrument.getDouble("/dev1001/demods/0/timeconstant");
    const double f = kZoomResonance + offset;
    const double transfer =
        1.0 / std::sqrt(1.0 + std::pow(kZoomQuality * (f / kZoomResonance - kZoomResonance / f), 2.0));
    const double filter = std::pow(1.0 + std::pow(2.0 * std::numbers::pi * offset * tc, 2.0), -1.5);
    const double expected = amplitude * transfer / std::numbers::sqrt2 * filter;

    module.subscribe(kZoomDemod0);
    set("bit", int64_t{10});
    set("window", int64_t{0});
    for (const int64_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        set("mode", mode);
        module.execute();
        ASSERT_TRUE(eventually([&] { return module.finished(); }));
        DAQNodeTree tree;
        module.read(tree, false);
        const CoreSpectrumWave* spectrum = newest(tree, kZoomDemod0);
        ASSERT_NE(spectrum, nullptr);
        ASSERT_EQ(spectrum->flags & 8, 8);
        const auto& grid = spectrum->getSignal("grid");
        const auto& r = spectrum->getSignal("r");
        const auto& gain = spectrum->getSignal("filter");
        double atPlus = 0.0;
        double atMinus = 0.0;
        double elsewhere = 0.0;
        for (uint64_t i = 0; i < spectrum->samplecount; ++i) {
            if (std::abs(grid[i] - offset) < 1e-6) {
                atPlus = r[i];
                EXPECT_NEAR(gain[i], filter, 1e-9);
            } else if (std::abs(grid[i] + offset) < 1e-6) {
                atMinus = r[i];
            } else if (grid[i] != 0.0) {
                elsewhere = std::max(elsewhere, r[i]);
            }
        }
        EXPECT_NEAR(atPlus, expected, 0.01 * expected);
        EXPECT_LT(atMinus, 0.01 * expected);
        EXPECT_LT(elsewhere, 0.01 * expected);
    }
}

TEST_F(ZoomFFTModule, AGapRestartsAtTheShortestPreview) {
    module.subscribe(kZoomDemod0);
    set("bit", int64_t{8});
    set("endless", int64_t{1});
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.progress() >= 64.0 / 256.0; }));
    // Off for longer than the simulator catches up: the stream comes back with a gap in its time stamps.
    instrument.setInt("/dev1001/demods/0/enable", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    instrument.setInt("/dev1001/demods/0/enable", 1);
    EXPECT_TRUE(eventually([&] { return module.progress() == 16.0 / 256.0; }));
}

TEST_F(ZoomFFTModule, ATimeConstantChangeRestartsOnlyItsOwnDemodulator) {
    module.subscribe(kZoomDemod0);
    module.subscribe(kZoomDemod1);
    set("bit", int64_t{10});
    set("mode", int64_t{1});
    set("endless", int64_t{1});
    module.execute();
    // Mode 1: a transform of n points gives n/2 + 1.
    constexpr uint64_t fullLength = 1024 / 2 + 1;
    auto points = [](DAQNodeTree& tree, const char* path) {
        const CoreSpectrumWave* spectrum = newest(tree, path);
        return spectrum == nullptr ? uint64_t{0} : spectrum->samplecount;
    };
    // Both past their previews (2.6 s at 400 Sa/s): a preview after the change can only come from a restart,
    // and the test has the whole preview time of the restart to see one, however late its reads come.
    bool fullSeen0 = false;
    bool fullSeen1 = false;
    ASSERT_TRUE(readUntil([&](DAQNodeTree& tree) {
        fullSeen0 = fullSeen0 || points(tree, kZoomDemod0) == fullLength;
        fullSeen1 = fullSeen1 || points(tree, kZoomDemod1) == fullLength;
        return fullSeen0 && fullSeen1;
    }));
    instrument.setDouble("/dev1001/demods/1/timeconstant", 2e-4);
    const double tc = instrument.getDouble("/dev1001/demods/1/timeconstant");
    // Demodulator 0's spectra since the change, the shortest of them, and the restarted preview's bandwidth.
    uint64_t other = std::numeric_limits<uint64_t>::max();
    double bandwidth = 0.0;
    ASSERT_TRUE(readUntil([&](DAQNodeTree& tree) {
        if (const uint64_t shown = points(tree, kZoomDemod0); shown > 0) {
            other = std::min(other, shown);
        }
        if (const CoreSpectrumWave* restarted = shorterThan(tree, kZoomDemod1, fullLength)) {
            bandwidth = restarted->bandwidth;
        }
        return bandwidth > 0.0 && other != std::numeric_limits<uint64_t>::max();
    }));
    EXPECT_EQ(other, fullLength);
    EXPECT_DOUBLE_EQ(bandwidth, DemodulatorFilter(3).convertTcNEBW(tc));
}

TEST_F(ZoomFFTModule, OutOfRangeSettingsAreCorrectedOrRefusedAndTheThreadLivesOn) {
    // The session is told why, once, with the value that was asked for.
    const auto expectOneCorrection = [this](const std::string& name, const std::string& requested) {
        const std::vector<ParameterCorrection> told = module.takeCorrections();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front().path, "/" + name);
        EXPECT_NE(told.front().reason.find(requested), std::string::npos) << told.front().reason;
    };
    struct Case {
        const char* name;
        double set;
        double readBack;
    };
    // A window or mode the transform does not know is refused: the one in force stays.
    for (const Case& c : {Case{"bit", 31, 24}, Case{"bit", 2, 4}, Case{"window", 7, 1}, Case{"mode", 9, 0},
                          Case{"mode", -1, 0}, Case{"loopcount", -5, 1}, Case{"loopcount", 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.set);
        set(c.name, static_cast<int64_t>(c.set));
        EXPECT_TRUE(eventually([&] { return integer(c.name) == static_cast<int64_t>(c.readBack); }));
        expectOneCorrection(c.name, std::to_string(static_cast<int64_t>(c.set)));
    }
    for (const Case& c : {Case{"overlap", -0.5, 0.0}, Case{"overlap", 1.0, 0.99}}) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.set);
        set(c.name, c.set);
        EXPECT_TRUE(eventually([&] { return number(c.name) == c.readBack; }));
        expectOneCorrection(c.name, c.set == 1.0 ? "Overlap 1 " : "Overlap -0.5 ");
    }
    set("overlap", 0.0);
    set("bit", int64_t{6});
    module.subscribe(kZoomDemod0);
    module.execute();
    EXPECT_TRUE(eventually([&] { return module.finished(); }));
    DAQNodeTree tree;
    module.read(tree, false);
    EXPECT_NE(newest(tree, kZoomDemod0), nullptr);
}

TEST_F(ZoomFFTModule, ReadsOfAFinishedModuleAreCopiesOfItsResults) {
    module.subscribe(kZoomDemod0);
    set("bit", int64_t{6});
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));
    // Finished is set after the results are complete.
    EXPECT_DOUBLE_EQ(module.progress(), 1.0);
    DAQNodeTree first;
    module.read(first, false);
    ASSERT_NE(newest(first, kZoomDemod0), nullptr);
    EXPECT_EQ(newest(first, kZoomDemod0)->flags & 8, 8);
    // A reader that drains its tree leaves the module's results whole.
    first[kZoomDemod0]->resizeChunks(0);
    DAQNodeTree second;
    module.read(second, false);
    ASSERT_NE(newest(second, kZoomDemod0), nullptr);
    EXPECT_EQ(newest(second, kZoomDemod0)->samplecount, 63u);
}

// A figure reads while the run ends: the read it had asked for before the end must not take the results away
// from Save.
TEST_F(ZoomFFTModule, AReadThatMeetsTheEndOfARunLeavesTheResultsForSave) {
    module.subscribe(kZoomDemod0);
    set("bit", int64_t{6});
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            DAQNodeTree tree;
            module.read(tree, false);
        }
    });
    module.execute();
    const bool finished = eventually([&] { return module.finished(); });
    reading = false;
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_NO_THROW(module.save("zoom", FileFormatProperties{0, ";", "", ""}));
    DAQNodeTree tree;
    module.read(tree, false);
    ASSERT_NE(newest(tree, kZoomDemod0), nullptr);
    EXPECT_EQ(newest(tree, kZoomDemod0)->samplecount, 63u);
}

TEST_F(ZoomFFTModule, UnreadSpectraAreBounded) {
    executeEndlessAt16kSa(4);
    // 16-point spectra at 16 kSa/s: a thousand a second, each a chunk of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    DAQNodeTree tree;
    module.read(tree, false);
    ASSERT_NE(tree.find(kZoomDemod0), tree.end());
    EXPECT_GT(tree[kZoomDemod0]->chunkCount(), 1u);
    EXPECT_LE(tree[kZoomDemod0]->chunkCount(), 64u);
}

// The module fills spectra into storage that readers gave back: what a reader still holds, a whole read or
// one chunk of a read it dropped, must stay as it was read while the module goes on.
TEST_F(ZoomFFTModule, ResultsAReaderHoldsStayAsReadWhileSpectraGoOn) {
    executeEndlessAt16kSa(6);
    using Chunk = qoDataChunk<CoreSpectrumWave>;
    auto spectraOf = [](DAQNodeTree& tree) -> qoData<CoreSpectrumWave>* {
        const auto found = tree.find(kZoomDemod0);
        return found == tree.end() ? nullptr : &dynamic_cast<qoData<CoreSpectrumWave>&>(*found->second);
    };
    auto fullSpectra = [](const Chunk& chunk) {
        std::vector<CoreSpectrumWave> full;
        for (const CoreSpectrumWave& spectrum : chunk.data) {
            if ((spectrum.flags & 8) != 0) {
                full.push_back(spectrum);
            }
        }
        return full;
    };
    DAQNodeTree wholeRead;
    boost::shared_ptr<Chunk> heldChunk;
    std::vector<CoreSpectrumWave> heldAsRead;
    ASSERT_TRUE(readUntil([&](DAQNodeTree& tree) {
        // A read takes what was made since the last one: reads close together would each hold one chunk.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        qoData<CoreSpectrumWave>* spectra = spectraOf(tree);
        if (spectra == nullptr || spectra->chunks.size() < 2 ||
            fullSpectra(*spectra->chunks.front()).empty()) {
            return false;
        }
        if (wholeRead.empty()) {
            wholeRead.swap(tree);
            return false;
        }
        // The rest of this read is dropped: only the chunk is kept.
        heldChunk = spectra->chunks.front();
        heldAsRead = fullSpectra(*heldChunk);
        return true;
    }));
    std::vector<std::vector<CoreSpectrumWave>> wholeAsRead;
    for (const auto& chunk : spectraOf(wholeRead)->chunks) {
        wholeAsRead.push_back(fullSpectra(*chunk));
    }
    // Reads that are dropped give their storage back, and hundreds of spectra a second refill it.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DAQNodeTree dropped;
        module.read(dropped, false);
    }
    auto expectAsRead = [](const std::vector<CoreSpectrumWave>& now,
                           const std::vector<CoreSpectrumWave>& read) {
        ASSERT_EQ(now.size(), read.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].timestamp, read[i].timestamp);
            EXPECT_EQ(now[i].doubleSignals, read[i].doubleSignals);
        }
    };
    expectAsRead(fullSpectra(*heldChunk), heldAsRead);
    std::size_t index = 0;
    for (const auto& chunk : spectraOf(wholeRead)->chunks) {
        SCOPED_TRACE(index);
        expectAsRead(fullSpectra(*chunk), wholeAsRead[index++]);
    }
}

TEST_F(ZoomFFTModule, SavedSpectraLoadWithTheirHeadersInOrder) {
    module.subscribe(kZoomDemod0);
    set("bit", int64_t{6});
    set("mode", int64_t{1});
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));
    module.save("zoom", FileFormatProperties{0, ";", "", ""});
    const std::string check = "/usr/bin/python3 " + test::sourceDir().string() +
                              "/tests/module/check_spectrum_file.py " + folder.path().string();
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

}  // namespace
}  // namespace kelvor
