// The simulator's scope: shots of the family's layout, triggered where the chosen input crosses the level
// with the chosen slope, one shot in single mode, none while disabled.
#include "ScopeFrames.hpp"
#include "sim/ScopeStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelvor {
namespace {

constexpr double kClock = 60e6;
constexpr double kFrequency = 100e3;  // on the resonance: the input sees the drive as it is
constexpr double kAmplitude = 0.5;

// A scope of a JXR ("/dev1/", two channels), of an RQ (the same with a current input) or of a KX2 (one
// channel) with a drive at the resonance.
struct ScopeFixture {
    explicit ScopeFixture(bool kx2 = false, bool currentInput = false) {
        const std::vector<std::pair<std::string, double>> settings = {
            {"scopes/0/enable", 1}, {"scopes/0/length", 1000}, {"scopes/0/time", 2}, {"scopes/0/channel", kx2 ? 0 : 1},
            {"scopes/0/channels/0/inputselect", 0}, {"scopes/0/channels/1/inputselect", 2}, {"scopes/0/trigenable", 0},
            {"scopes/0/trigchannel", 0}, {"scopes/0/triglevel", 0}, {"scopes/0/trigrising", 1},
            {"scopes/0/trigfalling", 0}, {"scopes/0/trigpredelay", 0}, {"scopes/0/single", 0},
            {"scopes/0/channels/0/fullscale", 1}, {"scopes/0/channels/1/fullscale", 1}, {"sigins/0/range", 1},
            {"sigins/1/range", 0.1}, {"sigouts/0/range", 1.5}, {"scopes/0/trighysteresis/mode", 0},
            {"scopes/0/trighysteresis/absolute", 0}, {"scopes/0/trighysteresis/relative", 0},
            {"scopes/0/trigholdoffmode", 0}, {"scopes/0/trigholdoff", 0}, {"scopes/0/trigholdoffcount", 0},
            {"scopes/0/trigforce", 0}, {"scopes/0/segments/enable", 0}, {"scopes/0/segments/count", 1},
            {"scopes/0/triggate/enable", 0}, {"scopes/0/triggate/inputselect", 0}, {"auxouts/0/value", 0},
            {"auxouts/1/offset", 0}};
        std::vector<std::pair<std::string, double>> inputs = {
            {"triggers/in/0/level", 0.5}, {"triggers/in/1/level", 0.5}, {"triggers/in/2/level", 0.5},
            {"triggers/in/3/level", 0.5}};
        if (currentInput) {
            inputs.emplace_back("currins/0/range", 1e-3);
        }
        for (const auto& [path, value] : settings) {
            add(path, value);
        }
        for (const auto& [path, value] : inputs) {
            add(path, value);
        }
        SimNode wave;
        wave.path = "/dev1/scopes/0/wave";
        wave.kind = SimNodeKind::scopeWave;
        tree.add(wave);
        triggerInputs.emplace(tree, "/dev1/", kClock);
        scope.emplace(tree, "/dev1/", 0, kClock, kx2);
        signals.resonator = &resonator;
        signals.drives = {{kFrequency, kAmplitude, 0.0}};
        signals.triggerInputs = &*triggerInputs;
        signals.clockBase = kClock;
    }

    void add(const std::string& path, double value) {
        SimNode node;
        node.path = "/dev1/" + path;
        node.kind = SimNodeKind::doubleValue;
        node.writable = true;
        node.doubleValue = value;
        tree.add(node);
    }

    void set(const std::string& path, double value) { tree.find("/dev1/" + path)->doubleValue = value; }
    // The simulator's script nodes of the trigger inputs are integers.
    void setInteger(const std::string& path, std::int64_t value) { tree.find("/dev1/" + path)->integerValue = value; }
    // A trigger on the rising edge at the level, with the mode of a setting pair and its value.
    void triggerRising(double level, const char* modePath, int mode, const char* valuePath, double value) {
        set("scopes/0/trigenable", 1);
        set("scopes/0/triglevel", level);
        set(modePath, mode);
        set(valuePath, value);
    }
    double get(const std::string& path) { return tree.find("/dev1/" + path)->doubleValue; }

    std::vector<test::Frame> shot(std::uint64_t at) {
        std::uint16_t frameSize = 0;
        double clock = 0;
        return test::framesOf(scope->shot(at, signals, noise, 1, changed), frameSize, clock);
    }

    // Channel c of a frame in volts.
    static std::vector<double> volts(const test::Frame& frame, int channels, int c) {
        std::vector<double> out;
        for (std::size_t k = static_cast<std::size_t>(c); k < frame.samples.size(); k += static_cast<std::size_t>(channels)) {
            out.push_back(frame.samples[k] / 32767.0 * frame.gain0);
        }
        return out;
    }

    SimNodeTree tree;
    SimResonator resonator;
    SimScopeSignals signals;
    SimNoise noise{7};
    std::optional<TriggerInputs> triggerInputs;
    std::optional<ScopeStream> scope;
    std::vector<SimNode*> changed;
    std::uint64_t now = std::uint64_t{1} << 40;
};

TEST(ScopeStreamTest, TriggeredShotPutsTheCrossingAtThePreTriggerSample) {
    struct Case {
        const char* name;
        double level;
        bool rising;
        int pre;
    };
    const std::vector<Case> cases = {{"rising at 0.3", 0.3, true, 0}, {"rising, 200 before", 0.3, true, 200},
                                     {"falling at -0.2", -0.2, false, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeFixture f;
        f.set("scopes/0/trigenable", 1);
        f.set("scopes/0/triglevel", c.level);
        f.set("scopes/0/trigrising", c.rising ? 1 : 0);
        f.set("scopes/0/trigfalling", c.rising ? 0 : 1);
        f.set("scopes/0/trigpredelay", c.pre);
        const auto frames = f.shot(f.now);
        ASSERT_EQ(frames.size(), 1u);
        const test::Frame& frame = frames[0];
        const std::uint64_t step = 4;
        const std::uint64_t first = frame.lastTs - (frame.samples.size() - 1) * step;
        ASSERT_EQ((frame.triggerTs - first) % step, 0u);
        EXPECT_EQ((frame.triggerTs - first) / step, static_cast<std::uint64_t>(c.pre));
        EXPECT_LE(frame.lastTs, f.now);
        // The clean input crosses the level between the sample before the trigger and the trigger sample.
        const auto clean = [&](std::uint64_t tick) { return f.signals.clean(0, static_cast<double>(tick) / kClock); };
        const double before = clean(frame.triggerTs - step);
        const double at = clean(frame.triggerTs);
        if (c.rising) {
            EXPECT_LT(before, c.level);
            EXPECT_GE(at, c.level);
        } else {
            EXPECT_GT(before, c.level);
            EXPECT_LE(at, c.level);
        }
        // The recorded samples are that input, within the noise.
        const auto v = ScopeFixture::volts(frame, 1, 0);
        EXPECT_NEAR(v[static_cast<std::size_t>(c.pre)], at, 0.03);
    }
}

TEST(ScopeStreamTest, ALevelTheInputNeverReachesGivesNoShot) {
    ScopeFixture f;
    f.set("scopes/0/trigenable", 1);
    f.set("scopes/0/triglevel", 0.8);
    EXPECT_TRUE(f.shot(f.now).empty());
    f.set("scopes/0/triglevel", 0.4);
    EXPECT_TRUE(f.shot(f.now + 1000).empty()) << "the next try waits for the shot interval";
    EXPECT_FALSE(f.shot(f.now + static_cast<std::uint64_t>(ScopeStream::shotInterval * kClock)).empty());
}

TEST(ScopeStreamTest, ChannelsFollowTheLayoutAndTheirInputs) {
    // JXR channel mask 3: channel 1 the signal input (range 1 V), channel 2 aux output 1 (range 10 V).
    ScopeFixture f;
    f.set("scopes/0/channel", 3);
    f.set("scopes/0/channels/1/inputselect", 4);
    const auto frames = f.shot(f.now);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].control & 3u, 3u);
    EXPECT_EQ((frames[0].control >> 8) & 15u, 4u);
    EXPECT_EQ(frames[0].samples.size(), 2000u);
    EXPECT_DOUBLE_EQ(f.get("scopes/0/channels/1/fullscale"), 10.0) << "the full scale follows the input's range";
    double peak = 0;
    for (double v : ScopeFixture::volts(frames[0], 2, 0)) {
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_NEAR(peak, kAmplitude, 0.03);

    // KX2: one channel of 2048 samples whatever a length node says, its source the channel setting.
    ScopeFixture kx2(true);
    kx2.set("scopes/0/channel", 2);
    const auto one = kx2.shot(kx2.now);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].samples.size(), 2048u);
    EXPECT_EQ(one[0].length, 2048u);
    EXPECT_EQ((one[0].control >> 4) & 15u, 2u);
    EXPECT_FLOAT_EQ(one[0].gain0, 1.5f);
    // Source 1 is the second signal input, with nothing connected: noise in its own range.
    ScopeFixture open(true);
    open.set("scopes/0/channel", 1);
    const auto quiet = open.shot(open.now);
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ((quiet[0].control >> 4) & 15u, 1u);
    EXPECT_FLOAT_EQ(quiet[0].gain0, 0.1f);
    double loudest = 0;
    for (double v : ScopeFixture::volts(quiet[0], 1, 0)) {
        loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_LT(loudest, 0.05);
}

TEST(ScopeStreamTest, SingleModeTakesOneShotAndDisablingStopsShots) {
    ScopeFixture f;
    f.set("scopes/0/single", 1);
    EXPECT_FALSE(f.shot(f.now).empty());
    EXPECT_EQ(f.get("scopes/0/single"), 0.0);
    EXPECT_EQ(f.get("scopes/0/enable"), 0.0);
    EXPECT_EQ(f.changed.size(), 2u) << "both settings reach the subscribers";
    EXPECT_TRUE(f.shot(f.now + static_cast<std::uint64_t>(kClock)).empty());
}

TEST(ScopeStreamTest, RecordLengthAndRateAreHonoured) {
    // A length beyond one frame is taken in whole frames, and the scope says so: the shot it sends is the
    // record the length node names.
    ScopeFixture f;
    f.set("scopes/0/length", 5000);
    f.set("scopes/0/time", 5);
    const auto frames = f.shot(f.now);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].length, 6144u);
    EXPECT_EQ(frames[0].rate, 5u);
    EXPECT_EQ(frames[0].totalFrames, 3u);
    EXPECT_EQ(f.get("scopes/0/length"), 6144.0);
    EXPECT_NE(std::find(f.changed.begin(), f.changed.end(), f.tree.find("/dev1/scopes/0/length")), f.changed.end());
}

TEST(ScopeStreamTest, HysteresisArmsTheTriggerOnlyBeyondTheLevel) {
    struct Case {
        const char* name;
        int mode;
        double hysteresis;
        bool shot;
    };
    // The input swings 0.5 V about 0 V; the level is 0.1 V, rising.
    const std::vector<Case> cases = {{"none", 0, 0.0, true},          {"0.5 V", 0, 0.5, true},
                                     {"0.7 V: never below -0.6 V", 0, 0.7, false},
                                     {"50 % of 1 V", 1, 0.5, true}, {"70 % of 1 V", 1, 0.7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeFixture f;
        f.triggerRising(0.1, "scopes/0/trighysteresis/mode", c.mode,
                        c.mode == 0 ? "scopes/0/trighysteresis/absolute" : "scopes/0/trighysteresis/relative", c.hysteresis);
        const auto frames = f.shot(f.now);
        ASSERT_EQ(!frames.empty(), c.shot);
        if (c.shot) {
            const auto clean = [&](std::uint64_t tick) { return f.signals.clean(0, static_cast<double>(tick) / kClock); };
            EXPECT_LT(clean(frames[0].triggerTs - 4), 0.1);
            EXPECT_GE(clean(frames[0].triggerTs), 0.1);
        }
    }
}

TEST(ScopeStreamTest, HoldOffDelaysTheNextTriggerByTimeOrByEvents) {
    struct Case {
        const char* name;
        int mode;
        double holdoff;
        double noShotBefore;  // seconds after the first shot
    };
    // 50000 events of a 100 kHz input are half a second.
    const std::vector<Case> cases = {{"0.35 s", 0, 0.35, 0.35}, {"50000 events", 1, 50000, 0.5}};
    const auto ticks = [](double seconds) { return static_cast<std::uint64_t>(seconds * kClock); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeFixture f;
        f.triggerRising(0.1, "scopes/0/trigholdoffmode", c.mode,
                        c.mode == 0 ? "scopes/0/trigholdoff" : "scopes/0/trigholdoffcount", c.holdoff);
        const auto first = f.shot(f.now);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(f.shot(f.now + ticks(c.noShotBefore - 0.05)).empty());
        const auto second = f.shot(f.now + ticks(c.noShotBefore + 0.05));
        ASSERT_EQ(second.size(), 1u);
        EXPECT_GE(second[0].triggerTs, first[0].triggerTs + ticks(c.noShotBefore) - ticks(1e-4));
    }
}

TEST(ScopeStreamTest, ForceTakesAShotWithoutTriggerAndSegmentsAreNumberedInTurn) {
    ScopeFixture f;
    f.set("scopes/0/trigenable", 1);
    f.set("scopes/0/triglevel", 0.9);
    EXPECT_TRUE(f.shot(f.now).empty()) << "the input never reaches the level";
    f.set("scopes/0/trigforce", 1);
    const std::uint64_t later = f.now + static_cast<std::uint64_t>(ScopeStream::shotInterval * kClock);
    const auto forced = f.shot(later);
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_EQ((forced[0].control >> 2) & 3u, 0u) << "not a triggered shot";
    EXPECT_EQ(f.get("scopes/0/trigforce"), 0.0) << "a force takes one shot";

    ScopeFixture segmented;
    segmented.set("scopes/0/segments/enable", 1);
    segmented.set("scopes/0/segments/count", 3);
    std::vector<std::uint32_t> numbers;
    for (std::uint64_t k = 0; k < 4; ++k) {
        const auto frames = segmented.shot(segmented.now + k * static_cast<std::uint64_t>(ScopeStream::shotInterval * kClock));
        ASSERT_EQ(frames.size(), 1u);
        numbers.push_back(frames[0].segment);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 2, 0}));
}

TEST(ScopeStreamTest, JxrAndRqInputSelectsNameTheirSources) {
    struct Case {
        const char* name;
        bool currentInput;
        unsigned select;
        const char* setting;  // set to `value` before the shot, when not empty
        double value;
        float range;
        double mean;
        double peak;  // of the deviation from the mean
        double tolerance;  // of the mean and the peak: the noise's peaks, a sine's mean over 6.7 periods
    };
    const double current = kAmplitude / SimResonator{}.resistance;
    const std::vector<Case> cases = {
        {"0: signal input", false, 0, "", 0, 1.0f, 0.0, kAmplitude, 0.03},
        {"1 on a JXR: the second signal input, open", false, 1, "", 0, 0.1f, 0.0, 0.0, 0.02},
        {"1 on an RQ: the current input", true, 1, "", 0, 1e-3f, 0.0, current, 3e-5},
        {"2: trigger input 1, high", false, 2, "triggers/in/0/sim/state", 1, 1.0f, 1.0, 0.0, 0.03},
        {"3: trigger input 2, low", false, 3, "", 0, 1.0f, 0.0, 0.0, 0.03},
        {"4: aux output 1", false, 4, "auxouts/0/value", 2.5, 10.0f, 2.5, 0.0, 0.03},
        {"9: aux input 2, aux output 2 looped back", false, 9, "auxouts/1/offset", -1.5, 10.0f, -1.5, 0.0, 0.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeFixture f(false, c.currentInput);
        f.set("scopes/0/channels/0/inputselect", c.select);
        if (*c.setting != 0) {
            if (std::string(c.setting).ends_with("sim/state")) {
                f.setInteger(c.setting, static_cast<std::int64_t>(c.value));
            } else {
                f.set(c.setting, c.value);
            }
        }
        const auto frames = f.shot(f.now);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ((frames[0].control >> 4) & 15u, c.select) << "the header names the source as the setting does";
        EXPECT_FLOAT_EQ(frames[0].gain0, c.range);
        const auto v = ScopeFixture::volts(frames[0], 1, 0);
        double sum = 0;
        for (double x : v) {
            sum += x;
        }
        const double mean = sum / static_cast<double>(v.size());
        double peak = 0;
        for (double x : v) {
            peak = std::max(peak, std::abs(x - mean));
        }
        EXPECT_NEAR(mean, c.mean, c.tolerance);
        EXPECT_NEAR(peak, c.peak, c.tolerance);
    }
}

TEST(ScopeStreamTest, TriggerGateLetsCrossingsThroughOnlyWhileItsInputIsOpen) {
    // Trigger input 3 is a 1 kHz square wave, high in the first half of each period; the signal input
    // crosses 0.1 V rising a hundred times a period.
    const auto period = static_cast<std::uint64_t>(kClock / 1e3);
    const auto interval = static_cast<std::uint64_t>(ScopeStream::shotInterval * kClock);
    struct Case {
        const char* name;
        bool gate;
        int select;
        bool inHighHalf;
    };
    const std::vector<Case> cases = {{"input 3 high", true, 0, true}, {"input 3 low", true, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeFixture f;
        f.triggerRising(0.1, "scopes/0/triggate/inputselect", c.select, "scopes/0/triggate/enable", c.gate);
        f.set("triggers/in/2/sim/frequency", 1e3);
        for (std::uint64_t k = 0; k < 5; ++k) {
            // Shots at times in either half of the gate's period.
            const auto frames = f.shot(f.now + k * interval + k * period / 5);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].triggerTs % period < period / 2, c.inHighHalf) << "shot " << k;
        }
    }

    // A gate input that stays closed holds every trigger back; the gate off lets them through.
    ScopeFixture closed;
    closed.triggerRising(0.1, "scopes/0/triggate/inputselect", 2, "scopes/0/triggate/enable", 1);
    EXPECT_TRUE(closed.shot(closed.now).empty()) << "input 4 is low";
    closed.setInteger("triggers/in/3/sim/state", 1);
    EXPECT_EQ(closed.shot(closed.now + interval).size(), 1u) << "input 4 is high";
    closed.setInteger("triggers/in/3/sim/state", 0);
    closed.set("scopes/0/triggate/enable", 0);
    EXPECT_EQ(closed.shot(closed.now + 2 * interval).size(), 1u) << "the gate is off";
}

}  // namespace
}  // namespace kelvor
