/*
 * These tests pin the exact sample words, messages and wave names that the waveform functions
 * produce. A sample word carries a signed amplitude from -8191 to 8191 in its upper 14 bits and
 * two marker bits below it, so expected values appear either as raw words or as fractions of 8191.
 * The fixture runs each call on a new generator while the table lives for the whole test, so
 * stored waves, taken names and the used-up share of the size bound carry over from call to call.
 * Warnings are kept outside the generator and are fetched after each call.
 */
#include "AwgTestSupport.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/WaveLimits.hpp"
#include "awg/WaveformGenerator.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using testing::CompileSession;
using Words = std::vector<uint16_t>;

// Reading the word as signed first lets the shift keep the sign: 0x8004 becomes -32764, and
// shifting out the two marker bits gives -8191.
int level(uint16_t word) {
    return static_cast<int16_t>(word) >> 2;
}

// Marker bits are dropped here, so the results suit only comparisons of amplitude. Expected values
// written as k / 8191 can be compared exactly.
std::vector<double> amplitudes(const Words& words) {
    std::vector<double> values;
    for (const uint16_t word : words) {
        values.push_back(sampleToDouble(word));
    }
    return values;
}

// One compile's generator over a fresh table.
class GeneratorFixture : public ::testing::Test {
protected:
    // session_ is the first member, so it exists before table_ and before the target is set here,
    // and it is destroyed after table_. Keep that order when adding members.
    GeneratorFixture() { setTargetAndLanguage("quillan", "en"); }

    // The generator returns the name of a wave, not its samples, so the samples are looked up in
    // table_ under that name. An equal earlier call may already have stored the wave.
    Words call(const std::string& name, const std::vector<Value>& arguments) {
        WaveformGenerator generator(table_);
        const EvalResultsPtr result = generator.call(name, arguments);
        lastName_ = result->lastValue().toString();
        // Fetching the warnings also empties them. Without this, a warning of one call would show
        // up in the check of the next one.
        warnings_ = WaveformGenerator::getWarnings();
        return table_->getWaveform(lastName_)->samples;
    }
    // The message of the failing call, with the argument number of a value error.
    std::string failure(const std::string& name, const std::vector<Value>& arguments) {
        // Only the value exception adds " #n", so an expected text without that ending also proves
        // which kind of exception was thrown. Other exception types are not caught and fail the
        // test.
        WaveformGenerator generator(table_);
        try {
            generator.call(name, arguments);
        } catch (const WaveformGeneratorValueException& e) {
            warnings_ = WaveformGenerator::getWarnings();
            return std::string(e.what()) + " #" + std::to_string(e.argumentNumber());
        } catch (const WaveformGeneratorException& e) {
            warnings_ = WaveformGenerator::getWarnings();
            return e.what();
        }
        // A call that gets here has stored its wave in table_, which counts for later calls of the
        // same test.
        return "no failure";
    }
    // With several channels the words are interleaved: six words with two channels are three
    // frames of two samples.
    std::string addWave(const std::string& name, const Words& words, int16_t channels = 1) {
        table_->addGeneratedWaveform(name, channels, words, "", {Value(name)});
        return name;
    }

    CompileSession session_;
    std::shared_ptr<Wavetable> table_ = std::make_shared<Wavetable>();
    // Set by call() only; failure() leaves the name of the last successful call.
    std::string lastName_;
    std::string warnings_;
};

TEST(SampleWordTest, EdgeValues) {
    CompileSession session;
    setTargetAndLanguage("quillan", "en");
    // 1.5 is limited to full scale, 8191, and only the two low bits of marker 7 are kept, which
    // gives 3.
    EXPECT_EQ(makeSample(1.5, 7), (8191 << 2) | 3);
    EXPECT_EQ(level(makeSample(-1.0, 0)), -8191);
    // Halves round away from zero, alike for both signs: 2.5 steps become 3 and -2.5 steps become
    // -3.
    EXPECT_EQ(level(makeSample(2.5 / 8191, 0)), 3);
    EXPECT_EQ(level(makeSample(-2.5 / 8191, 0)), -3);
    // Less than half a step rounds to amplitude 0, so the word holds the marker alone.
    EXPECT_EQ(makeSample(0.49 / 8191, 2), 2);
    // The 14 bits can also hold -8192, one step below the lowest level makeSample gives for -1.0.
    // It converts to -8192 / 8191, slightly under -1.
    EXPECT_LT(sampleToDouble(static_cast<uint16_t>(-8192 << 2)), -1.0);
    EXPECT_EQ(sampleMarkers(0x7FFF), 3);
    EXPECT_THROW(makeSample(std::nan(""), 0), WaveformGeneratorException);
}

TEST_F(GeneratorFixture, ShapesGiveTheirWorkedValues) {
    EXPECT_EQ(call("ones", {Value(3.0)}), Words(3, 32764));
    // -8191 shifted left by two is -32764, which is 0x8004 as a 16-bit word.
    EXPECT_EQ(call("rect", {Value(2.0), Value(-1.0)}), Words(2, 0x8004));
    // 0.5 * 8191 is 4095.5, which rounds up to 4096; shifted left by two that is 16384.
    EXPECT_EQ(call("rect", {Value(1.0), Value(0.5)}), Words(1, 16384));
    // A fractional length is cut off, not rounded.
    EXPECT_EQ(call("zeros", {Value(99.9)}).size(), 99u);
    EXPECT_EQ(call("sine", {Value(4.0), Value(0.0), Value(1.0)}), (Words{0, 32764, 0, 32772}));
    // The end value is not reached: the step is (1 - -1) / 4 = 0.5, so the samples are -1, -0.5, 0
    // and 0.5.
    EXPECT_EQ(amplitudes(call("ramp", {Value(4.0), Value(-1.0), Value(1.0)})),
              (std::vector<double>{-1.0, -4096.0 / 8191, 0.0, 4096.0 / 8191}));
    // Quarter, half and three quarters of full scale after rounding: 2047.75 gives 2048, 4095.5
    // gives 4096 and 6143.25 gives 6143.
    const double q = 2048.0 / 8191;
    const double h = 4096.0 / 8191;
    const double t = 6143.0 / 8191;
    EXPECT_EQ(amplitudes(call("triangle", {Value(8.0), Value(0.0), Value(1.0)})),
              (std::vector<double>{0, h, 1, h, 0, -h, -1, -h}));
    // The sawtooth starts at 0, climbs a quarter per sample and jumps to -1 halfway through the
    // period.
    EXPECT_EQ(amplitudes(call("sawtooth", {Value(8.0), Value(0.0), Value(1.0)})),
              (std::vector<double>{0, q, h, t, -1, -t, -h, -q}));
    // The windows are symmetric, with both end samples on the window's edge values. With two
    // samples only those edges remain, hence 0 and 0 for hann.
    for (const auto& [name, length, expected] : std::vector<std::tuple<std::string, double, std::vector<double>>>{
             {"hann", 5, {0, 0.5, 1, 0.5, 0}},
             {"hamming", 5, {0.08, 0.54, 1, 0.54, 0.08}},
             {"hann", 2, {0, 0}},
             {"hamming", 2, {0.08, 0.08}},
         }) {
        SCOPED_TRACE(name);
        const std::vector<double> values = amplitudes(call(name, {Value(length)}));
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Rounding to a level costs at most 0.5 / 8191; the rest is room for floating point
            // error.
            EXPECT_NEAR(values[i], expected[i], 0.6 / 8191);
        }
    }
    // In gauss, one sample from the centre gives exp(-0.5) = 0.6065 with sigma 1. In drag the
    // derivative is scaled to a peak of 1: 0.2707 / 0.6065 = 0.4463. In sinc, one sample from the
    // centre gives x = 2 * pi / 5 = 1.2566 and sin(x) / x = 0.7568. An amplitude may follow the
    // length: 0.5 halves the sinc values and keeps rrc below the limit, so its true shape can be
    // seen.
    for (const auto& [name, arguments, expected] :
         std::vector<std::tuple<std::string, std::vector<Value>, std::vector<double>>>{
             {"gauss", {Value(5.0), Value(2.0), Value(1.0)}, {0.1353, 0.6065, 1, 0.6065, 0.1353}},
             {"drag", {Value(5.0), Value(2.0), Value(1.0)}, {0.4463, 1, 0, -1, -0.4463}},
             {"sinc", {Value(5.0), Value(2.0), Value(1.0)}, {0.2339, 0.7568, 1, 0.7568, 0.2339}},
             {"sinc", {Value(5.0), Value(0.5), Value(2.0), Value(1.0)}, {0.1170, 0.3784, 0.5, 0.3784, 0.1170}},
             {"rrc", {Value(2.0), Value(0.5), Value(0.0), Value(0.5), Value(0.5)}, {1.1366 / 2, 0.5786 / 2}},
         }) {
        SCOPED_TRACE(name);
        const std::vector<double> values = amplitudes(call(name, arguments));
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], expected[i], 1e-4 + 0.6 / 8191);
        }
    }
    // rrc at t = 0 is 1.1366 for beta 0.5: limited to full scale without a warning.
    EXPECT_EQ(call("rrc", {Value(1.0), Value(0.0), Value(0.5)}), Words(1, 32764));
    EXPECT_EQ(warnings_, "");
    // Exact words need a repeatable random sequence, so a change to the random engine, its seed or
    // the draws per sample changes them.
    EXPECT_EQ(call("rand", {Value(4.0), Value(0.0), Value(1.0)}), (Words{8296, 55928, 2772, 63664}));
    // 100 samples are filled up with 12 zeros to 112, the next multiple of 16; 96 is such a
    // multiple already and stays as it is.
    const Words chirp = call("chirp", {Value(100.0), Value(0.01), Value(0.1)});
    ASSERT_EQ(chirp.size(), 112u);
    EXPECT_EQ(Words(chirp.begin() + 100, chirp.end()), Words(12, 0));
    EXPECT_EQ(call("chirp", {Value(96.0), Value(0.01), Value(0.1), Value(1.0)}).size(), 96u);
}

TEST_F(GeneratorFixture, ShapesMendedWhereTheyHadNoValue) {
    // No periods: the wave stands at the value of its phase offset, as "sine" does.
    EXPECT_EQ(amplitudes(call("sawtooth", {Value(3.0), Value(M_PI / 2), Value(0.0)})),
              (std::vector<double>(3, 4096.0 / 8191)));
    EXPECT_EQ(call("triangle", {Value(3.0), Value(0.0), Value(0.0)}), Words(3, 0));
    // A window of one sample is that sample at the amplitude.
    EXPECT_EQ(call("hann", {Value(1.0), Value(0.5)}), Words(1, 16384));
    EXPECT_EQ(call("blackman", {Value(1.0), Value(0.16)}), Words(1, 32764));
    // Sawtooth and triangle stay in range and give n samples for any phase.
    const Words shifted = call("sawtooth", {Value(1024.0), Value(0.7), Value(3.0)});
    EXPECT_EQ(shifted.size(), 1024u);
    // The two phases are a whole cycle, 2 * pi, apart, so a negative phase has to wrap round to
    // the same wave.
    EXPECT_EQ(call("sawtooth", {Value(64.0), Value(-3 * M_PI / 2), Value(1.0)}),
              call("sawtooth", {Value(64.0), Value(M_PI / 2), Value(1.0)}));
}

TEST_F(GeneratorFixture, ArgumentErrorsAndWarnings) {
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        std::string failure;
        std::string warnings;
    };
    // 4e9 fits an unsigned 32-bit integer but not a signed one, and 5e9 fits neither, yet both
    // must give the same message. The rows for sine and gauss with amplitude 2.0 show that the
    // amplitude warning is raised before a later argument is refused.
    const std::vector<Case> cases{
        {"sawtoth", {Value(1.0)}, "calling unknown function 'sawtoth' #0", ""},
        {"sine", {Value(1.0), Value(1.0), Value(1.0), Value(1.0), Value(1.0)},
         "function 'sine' expects 3 arguments, 5 arguments given", ""},
        {"chirp", std::vector<Value>(6, Value(1.0)), "function 'chirp' expects 3 or 4 arguments, 6 arguments given", ""},
        {"ones", {Value(-1.0)}, "argument 1 (length) of ones must be positive #1", ""},
        {"ones", {Value("x")}, "argument 1 (length) of ones must be a CONST", ""},
        {"ones", {Value(4e9)}, "argument 1 (length) of ones out of range, positive overflow #1", ""},
        {"ones", {Value(5e9)}, "argument 1 (length) of ones out of range, positive overflow #1", ""},
        {"ramp", {Value(4.0), Value(1.0000001), Value(0.0)},
         "argument 2 of ramp is out of the allowed range of -1.0 to 1.0 #2", ""},
        {"sine", {Value(4.0), Value(2.0), Value(0.0), Value(-1.0)},
         "argument 4 (number of periods) of sine must be positive #4",
         "sine has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"},
        {"sawtooth", {Value(4.0), Value(2.0), Value(0.0), Value(-1.0)},
         "argument 4 (number of periods) of sawtooth must be positive #4", ""},
        {"gauss", {Value(4.0), Value(2.0), Value(1.0), Value(0.0)}, "argument 4 (sigma) of gauss is not allowed to be 0",
         "gauss has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"},
        {"sinc", {Value(4.0), Value(1.0), Value(0.0)}, "argument 3 (beta) of sinc is not allowed to be 0 #3", ""},
        {"sinc", {Value(4.0), Value(-1.0), Value(1.0)}, "argument 2 (position) of sinc must be positive #2", ""},
        {"marker", {Value(4.0)}, "function 'mask' expects 2 arguments, 1 arguments given", ""},
        {"vect", {Value(0.5), Value("w")}, "argument 2 (amplitude) of vect must be a CONST", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.name, c.arguments), c.failure);
        EXPECT_EQ(warnings_, c.warnings);
    }
    // None of the failed calls may leave a wave in the table.
    EXPECT_EQ(table_->size(), 0);
    call("rect", {Value(3.0), Value(1.5)});
    EXPECT_EQ(warnings_, "rect has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0");
    // call() has already fetched the warning, so a second read finds nothing.
    EXPECT_EQ(WaveformGenerator::getWarnings(), "");
}

TEST_F(GeneratorFixture, TheWaveformsOfOneCompileShareOneBound) {
    // Each fits alone; the second would take the compile's waveforms past their bound.
    const auto half = static_cast<double>(WaveLimits::maxCompileWords / 2 + 1);
    // With a bound of 100 this is 51 words. Another 51 would make 102 and is refused, while 49
    // gives exactly 100 and fits. The last step also shows that a refused call uses up none of the
    // bound.
    EXPECT_EQ(call("zeros", {Value(half)}).size(), WaveLimits::maxCompileWords / 2 + 1);
    EXPECT_EQ(failure("ones", {Value(half)}), "argument 1 (length) of ones out of range, positive overflow #1");
    EXPECT_EQ(failure("ones", {Value(half - 2)}), "no failure");
}

TEST_F(GeneratorFixture, EqualCallsShareOneWaveformAndNamesSkipTakenOnes) {
    call("sine", {Value(8.0), Value(0.0), Value(1.0)});
    EXPECT_EQ(lastName_, "sine1");
    call("sine", {Value(8.0), Value(0.0), Value(1.0)});
    EXPECT_EQ(lastName_, "sine1");
    // An unsigned 8 is not the same argument as 8.0, so this call gets a wave of its own although
    // the samples are alike.
    call("sine", {Value(8u), Value(0.0), Value(1.0)});
    EXPECT_EQ(lastName_, "sine2");
    // Takes the name that the next "add" would otherwise get.
    addWave("add1", Words{1});
    call("add", {Value("sine1"), Value("sine2")});
    EXPECT_EQ(lastName_, "add2");
    EXPECT_EQ(table_->size(), 4);
}

TEST_F(GeneratorFixture, CompositionFunctions) {
    const uint16_t a = makeSample(0.75, 1);
    const uint16_t b = makeSample(0.75, 2);
    addWave("long", Words(100, a));
    addWave("short", Words(60, b));
    const Words sum = call("add", {Value("long"), Value("short")});
    ASSERT_EQ(sum.size(), 100u);
    // 0.75 + 0.75 is limited to 1.0, and markers 1 and 2 combine to 3. Past the end of the shorter
    // wave the longer one goes on unchanged.
    EXPECT_EQ(sum[0], makeSample(1.0, 3));
    EXPECT_EQ(sum[99], a);
    EXPECT_EQ(warnings_, "add has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0");
    const Words product = call("multiply", {Value("long"), Value("short")});
    // The stored 0.75 is 6143 / 8191; its square scales to 4607.06 and 0.5625 to 4607.4, so both
    // round to 4607.
    EXPECT_EQ(product[0], makeSample(0.75 * 0.75, 2));
    EXPECT_EQ(product[99], 0);

    addWave("a3", Words{1 << 2, 2 << 2, 3 << 2});
    addWave("b2", Words{4 << 2, 5 << 2});
    EXPECT_EQ(call("interleave", {Value("a3"), Value("b2")}), (Words{1 << 2, 4 << 2, 2 << 2, 5 << 2, 3 << 2, 0}));
    // The number sets a padding unit: 1 leaves 3 + 2 = 5 samples, while 4 brings the result to 8.
    EXPECT_EQ(call("join", {Value("a3"), Value("b2"), Value(1.0)}).size(), 5u);
    EXPECT_EQ(call("join", {Value("a3"), Value("b2"), Value(4.0)}).size(), 8u);
    EXPECT_EQ(failure("join", {Value("a3"), Value(5.0)}), "join expects at least 2 waveforms");
    // A wave after the number is not joined, so the size stays 5 instead of 8.
    EXPECT_EQ(call("join", {Value("a3"), Value("b2"), Value(1.0), Value("a3")}).size(), 5u);

    const Words ten = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36};
    addWave("ten", ten);
    // Both bounds are included, and bounds in falling order reverse the samples. Equal bounds are
    // a case of their own and give an empty wave.
    EXPECT_EQ(call("cut", {Value("ten"), Value(0.0), Value(9.0)}), ten);
    EXPECT_EQ(call("cut", {Value("ten"), Value(9.0), Value(0.0)}), Words(ten.rbegin(), ten.rend()));
    EXPECT_EQ(call("cut", {Value("ten"), Value(3.0), Value(3.0)}), Words{});
    EXPECT_EQ(failure("cut", {Value("ten"), Value(0.0), Value(10.0)}),
              "argument 3 (to) of cut is greater than the waveform length #3");
    addWave("stereo", Words{1, 2, 3, 4, 5, 6}, 2);
    // Whole frames change places while the samples inside each frame keep their order.
    EXPECT_EQ(call("flip", {Value("stereo")}), (Words{5, 6, 3, 4, 1, 2}));
    EXPECT_EQ(table_->getWaveform(lastName_)->channels, 2);
    // Whole frames from through to.
    EXPECT_EQ(call("cut", {Value("stereo"), Value(0.0), Value(1.0)}), (Words{1, 2, 3, 4}));

    addWave("half", Words(2, makeSample(0.75, 3)));
    // 0.75 * -2 = -1.5 is limited to -1.0, and the markers stay 3.
    EXPECT_EQ(call("scale", {Value("half"), Value(-2.0)}), Words(2, makeSample(-1.0, 3)));
    EXPECT_EQ(warnings_, "");
    EXPECT_EQ(call("scale", {Value("half"), Value(2.0)}), Words(2, makeSample(1.0, 3)));
    EXPECT_EQ(warnings_, "scale has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0");
    // Only two marker bits are kept: 5 becomes 1, and -1 becomes 3. The amplitude is 0.
    EXPECT_EQ(call("mask", {Value(4.0), Value(5.0)}), Words(4, 1));
    EXPECT_EQ(call("marker", {Value(1.0), Value(-1.0)}), Words(1, 3));
    EXPECT_EQ(amplitudes(call("vect", {Value(0.5), Value(2.0), Value(-1.0)})),
              (std::vector<double>{4096.0 / 8191, 1.0, -1.0}));
    EXPECT_EQ(call("vect", {}), Words{});
}

TEST_F(GeneratorFixture, SampleWiseFunctionsKeepAndCheckTheChannels) {
    addWave("mono", Words(4, 4));
    addWave("stereo", Words(4, 8), 2);
    addWave("stereo2", Words(4, 12), 2);
    call("add", {Value("stereo"), Value("stereo2")});
    EXPECT_EQ(table_->getWaveform(lastName_)->channels, 2);
    // Both waves hold four words, so only the channel count can tell them apart. The first wave
    // sets the count that the others must match.
    EXPECT_EQ(failure("add", {Value("stereo"), Value("mono")}), "wave 'mono' expected to have 2 channel(s) but has 1");
    EXPECT_EQ(failure("join", {Value("mono"), Value("stereo")}), "wave 'stereo' expected to have 1 channel(s) but has 2");
}

}  // namespace
}  // namespace kelvor
