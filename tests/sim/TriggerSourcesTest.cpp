// The simulator's ways to make a software trigger fire on purpose: the drive amplitude stepped or
// modulated with a square wave, the DIO input word changing on a schedule, and a demodulator following them.
#include "sim/DemodulatorStream.hpp"
#include "sim/TriggerSources.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvor {
namespace {

constexpr double kMillisecondClock = 1000.0;  // ticks per second: a tick is a millisecond

// Holds only the two nodes that say the units exist. The nodes under sim/ that the tests set are
// added when TriggerSources is constructed on the tree, so that has to come before
// setSourceNode().
SimNodeTree triggerSourceTree() {
    SimNodeTree tree;
    for (const char* path : {"/dev1/sigouts/0/on", "/dev1/dios/0/output"}) {
        SimNode node;
        node.path = path;
        node.kind = SimNodeKind::integerValue;
        tree.add(node);
    }
    return tree;
}

// Writes the field that the node's kind uses; for an integer node a fraction is cut off. A missing
// path fails the test but returns only from this helper.
void setSourceNode(SimNodeTree& tree, const std::string& path, double value) {
    SimNode* node = tree.find(path);
    ASSERT_NE(node, nullptr) << path;
    if (node->kind == SimNodeKind::integerValue) {
        node->integerValue = static_cast<std::int64_t>(value);
    } else {
        node->doubleValue = value;
    }
}

TEST(TriggerSourcesTest, TheDriveAmplitudeStepsOrFollowsASquareWave) {
    SimNodeTree tree = triggerSourceTree();
    // Built once and never told of changes: the writes to the tree below take effect because each
    // call looks at the current node values.
    const TriggerSources sources(tree, "/dev1/", kMillisecondClock);
    EXPECT_EQ(sources.amplitudeFactor(123), 1.0) << "no modulation until a low level is set";
    setSourceNode(tree, "/dev1/sigouts/0/sim/modulation/low", 0.25);
    EXPECT_EQ(sources.amplitudeFactor(123), 1.0) << "neither a frequency nor a step";

    setSourceNode(tree, "/dev1/sigouts/0/sim/modulation/frequency", 10.0);  // a period of 100 ticks
    struct Case {
        std::uint64_t tick;
        double factor;
    };
    // The first half of each period has the full drive and the second half the low level. Tick
    // 1250 is 50 ticks into its period, so it gets 0.25.
    for (const Case c : {Case{0, 1.0}, Case{49, 1.0}, Case{50, 0.25}, Case{99, 0.25}, Case{100, 1.0}, Case{1250, 0.25}}) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(sources.amplitudeFactor(c.tick), c.factor);
    }

    // The frequency goes back to zero so that the step time decides. At 1000 ticks per second, 2 s
    // put the step at tick 2000, with the low level before it.
    setSourceNode(tree, "/dev1/sigouts/0/sim/modulation/frequency", 0.0);
    setSourceNode(tree, "/dev1/sigouts/0/sim/modulation/steptime", 2.0);
    EXPECT_EQ(sources.amplitudeFactor(1999), 0.25);
    EXPECT_EQ(sources.amplitudeFactor(2000), 1.0);
}

TEST(TriggerSourcesTest, TheDioWordAlternatesWithTheOutputWordOnItsSchedule) {
    SimNodeTree tree = triggerSourceTree();
    const TriggerSources sources(tree, "/dev1/", kMillisecondClock);
    setSourceNode(tree, "/dev1/dios/0/sim/word", 0x5A);
    EXPECT_EQ(sources.dioWord(70, 3), 3u) << "no schedule: the outputs' word";
    setSourceNode(tree, "/dev1/dios/0/sim/period", 0.1);
    // A period of 0.1 s is 100 ticks: tick 20 lies in the first half and gives the outputs' word,
    // 70 in the second half, and 120 is at 20 again.
    EXPECT_EQ(sources.dioWord(20, 3), 3u);
    EXPECT_EQ(sources.dioWord(70, 3), 0x5Au);
    EXPECT_EQ(sources.dioWord(120, 3), 3u);

    SimNodeTree bare;
    const TriggerSources none(bare, "/dev1/", kMillisecondClock);
    EXPECT_EQ(none.amplitudeFactor(70), 1.0) << "an instrument without the units is left alone";
    EXPECT_EQ(none.dioWord(70, 3), 3u);
}

TEST(TriggerSourcesTest, ADemodulatorsAmplitudeRisesWithTheDrive) {
    SimNodeTree tree = triggerSourceTree();
    const TriggerSources sources(tree, "/dev1/", kMillisecondClock);
    setSourceNode(tree, "/dev1/sigouts/0/sim/modulation/low", 0.5);
    setSourceNode(tree, "/dev1/sigouts/0/sim/modulation/frequency", 1.0);
    setSourceNode(tree, "/dev1/dios/0/sim/period", 1.0);
    setSourceNode(tree, "/dev1/dios/0/sim/word", 9);
    SimDemodSettings settings;
    // One sample every 10 ticks, so 900 ticks give the 90 samples expected below.
    settings.rate = 100.0;
    settings.timeConstant = 0.0;  // no filter: the samples are the drive's steps
    settings.order = 1;
    settings.target = {0.2, 0.0};
    settings.triggerSources = &sources;
    SimNoise noise(1);
    DemodulatorStream stream;
    std::vector<QODemodSample> samples;
    // Starts the stream at tick 0. Whatever this call produces is cleared, so that only the
    // following 900 ticks are counted.
    stream.generate(0, kMillisecondClock, settings, noise, samples);
    samples.clear();
    stream.generate(900, kMillisecondClock, settings, noise, samples);
    ASSERT_EQ(samples.size(), 90u);
    for (const QODemodSample& s : samples) {
        SCOPED_TRACE(s.timeStamp);
        // Modulation and word schedule both have a period of 1000 ticks and switch together. Up to
        // tick 499 x is 0.2 and the word 0; from 500 on x is 0.2 * 0.5 = 0.1 and the word 9.
        const bool high = s.timeStamp % 1000 < 500;
        EXPECT_NEAR(s.x, high ? 0.2 : 0.1, 1e-12);
        EXPECT_EQ(s.bits, high ? 0u : 9u);
    }
}

}  // namespace
}  // namespace kelvor
