/*
 * Tests the play built-ins and the waveform expressions of the awg compiler at three depths. The
 * fixture calls built-ins directly on hand-made wave records and looks at the flow node, error or
 * warning that comes back. The playback tests compile whole programs and compare the instruction
 * text or the printed plan. The expression tests compile and then read the Wavetable, where the
 * derived records remain. Names of derived records depend on what the table already holds, so the
 * order of calls on one table is part of each expectation.
 */
#include "AwgTestSupport.hpp"
#include "CodeGenSupport.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/CustomFunctions.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Prefetch.hpp"
#include "awg/Resources.hpp"
#include "awg/SampleWord.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using testing::CompileSession;

// The last member is a register number, as the indexed play with 7 below shows; -1 stands for a
// value that lives in no register.
EvalResultValue wave(const std::string& name) {
    return {WAVE, SUBTYPE_NONE, Value(name), -1};
}
EvalResultValue number(double value, int32_t type = CONST) {
    return {type, SUBTYPE_NONE, Value(value), -1};
}

// Play built-ins over a table with mono waves a, b, c (25 samples) and a stereo wave s.
class PlayFixture : public ::testing::Test {
protected:
    PlayFixture() {
        setTargetAndLanguage("quillan", "en");
        for (const char* name : {"a", "b", "c"}) {
            table_->addGeneratedWaveform(name, 1, std::vector<uint16_t>(25, 4), "vect", {Value(name)});
        }
        table_->addGeneratedWaveform("s", 2, std::vector<uint16_t>(32, 8), "vect", {Value("s")});
    }

    // Outcome of one built-in call: a node, an error without a node, or neither when the call is
    // accepted but has nothing to play. index is the zero-based position of the refused argument
    // and stays -1 for errors that name none.
    struct Played {
        std::shared_ptr<Node> node;
        std::string error;
        int32_t index = -1;
        std::string warnings;
    };
    Played play(const std::string& name, BuiltinArguments arguments) {
        Played result;
        try {
            CustomFunctions builtins(table_);
            result.node = builtins.call(name, arguments, scope_, commands_)->node;
        } catch (const CustomFunctionsValueException& e) {
            // This handler stands ahead of the one for CustomFunctionsException because only it
            // keeps the argument index; caught by a more general handler first, the error would
            // arrive with index -1.
            result.error = e.what();
            result.index = e.argumentIndex();
        } catch (const CustomFunctionsException& e) {
            result.error = e.what();
        }
        result.warnings = CustomFunctions::getWarnings();
        return result;
    }

    CompileSession session_;
    // Members are initialised in the order written: the table has to precede commands_, which is
    // built from it, and session_ stands first so that it outlives the others.
    std::shared_ptr<Wavetable> table_ = std::make_shared<Wavetable>();
    std::shared_ptr<Resources> scope_ = std::make_shared<Resources>("global", nullptr);
    std::shared_ptr<AsmCommands> commands_ = std::make_shared<AsmCommands>(table_);
};

TEST_F(PlayFixture, ChannelsGiveTheMasks) {
    struct Case {
        const char* name;
        const char* builtin;
        BuiltinArguments arguments;
        std::string waveform;
        int32_t channelMask;
        int32_t playMask;
        int32_t rate;
    };
    // Compared with 0x3FFF, the play masks clear bit 0 for channel 1, bit 1 for channel 2, bits 0
    // and 8 for stereo, bits 1 and 7 for crossed channels and bits 2 to 5 for an auxiliary play.
    // channelMask follows the wave instead: 1 for mono, even when it plays on both channels, and 3
    // for two channels. The interleave names count up in the shared table, so the two auxiliary
    // cases must keep their order.
    const std::vector<Case> cases{
        {"mono", "playWave", {wave("a")}, "a", 1, 0x3FFE, -1},
        {"channel 2", "playWave", {number(2), wave("a")}, "a", 1, 0x3FFD, -1},
        {"both channels", "playWave", {number(3), wave("a")}, "a", 1, 0x3FFF, -1},
        {"stereo", "playWave", {wave("s")}, "s", 3, 0x3EFE, -1},
        {"two waves", "playWave", {wave("a"), wave("b")}, "a_b", 3, 0x3EFE, -1},
        {"crossed channels", "playWave", {number(2), wave("a"), number(1), wave("b")}, "a_b", 3, 0x3F7D, -1},
        {"with a rate", "playWave", {wave("a"), number(3)}, "a", 1, 0x3FFE, 3},
        {"auxiliary", "playAuxWave", {wave("a")}, "interleave1", 1, 0x3FC3, 5},
        {"auxiliary at 14 MHz", "playAuxWave", {wave("a"), number(7)}, "interleave2", 1, 0x3FC3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = play(c.builtin, c.arguments);
        ASSERT_TRUE(played.node) << played.error;
        EXPECT_EQ(played.node->type, Node::PLAY);
        EXPECT_EQ(played.node->waveform->name, c.waveform);
        EXPECT_EQ(played.node->channelMask, c.channelMask);
        EXPECT_EQ(played.node->playMask, c.playMask);
        EXPECT_EQ(played.node->playRate, c.rate);
        EXPECT_TRUE(played.node->waveform->used);
    }
    // The auxiliary wave is interleaved with three empty slots.
    EXPECT_EQ(table_->getWaveform("interleave1")->samples.size(), 100u);
}

TEST_F(PlayFixture, RefusedCalls) {
    struct Case {
        const char* name;
        const char* builtin;
        BuiltinArguments arguments;
        std::string error;
        int32_t index;
    };
    // Indexes count from zero over the arguments as written: in the stereo case the channel number
    // is 0 and the wave 1. The indexed limits come from the 25 samples of a: offset 10 plus length
    // 20 makes 30, which blames the length at index 2, while offset 30 is past the end by itself
    // and blames index 1. Negative indexed values get the same two texts, whereas setRate has a
    // separate one for a negative rate.
    const std::vector<Case> cases{
        {"no arguments", "playWaveNow", {}, "playWave expects at least one argument", -1},
        {"no wave", "playWave", {number(1)}, "playWave expects the name of the waveform as a STRING or WAVE", -1},
        {"unknown wave", "playWave", {wave("z")}, "waveform 'z' does not exist", 0},
        {"channel 4", "playWave", {number(4), wave("a")},
         "can't play channel 4, valid values for channel are 1, 2 and 3, with 3 indicating playback on both channels",
         0},
        {"three waves", "playWave", {wave("a"), wave("b"), wave("c")},
         "can't merge waveforms which have already two channels", 0},
        {"stereo on one channel", "playWave", {number(1), wave("s")}, "wave 's' expected to have 1 channel(s) but has 2",
         1},
        {"rate from a CVAR", "playWave", {wave("a"), number(3, CVAR)},
         "playWave sample rate can only be described with a CONST, not with a CVAR", -1},
        {"rate code beyond 13", "playWave", {wave("a"), number(20)}, "argument rate of playWave out of range, positive overflow", 1},
        {"auxiliary too fast", "playAuxWave", {wave("a"), number(6)}, "playAuxWave sample rate can not be greater than 14.0 MHz",
         -1},
        {"indexed without length", "playWaveIndexed", {wave("a"), number(5)},
         "playWaveIndex expects an offset and a length, just one parameter given", -1},
        {"indexed too long", "playWaveIndexed", {wave("a"), number(10), number(20)},
         "playWaveIndexed length is too long for the given offset", 2},
        {"indexed offset beyond", "playWaveIndexed", {wave("a"), number(30), number(5)},
         "playWaveIndexed offset is higher than the waveform length itself", 1},
        {"negative length", "playWaveIndexed", {wave("a"), number(10), number(-5)},
         "playWaveIndexed length is too long for the given offset", 2},
        {"negative offset", "playWaveIndexed", {wave("a"), number(-1), number(5)},
         "playWaveIndexed offset is higher than the waveform length itself", 1},
        {"set rate beyond 13", "setRate", {number(20)}, "argument rate of setRate out of range, positive overflow", 0},
        {"negative set rate", "setRate", {number(-1)}, "argument rate of setRate must be positive", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = play(c.builtin, c.arguments);
        EXPECT_FALSE(played.node);
        EXPECT_EQ(played.error, c.error);
        EXPECT_EQ(played.index, c.index);
    }
    // A zero length is no error: there is a warning and no node, so users of a play built-in must
    // expect a null node without an exception.
    const Played nothing = play("playWaveIndexed", {wave("a"), number(0), number(0)});
    EXPECT_FALSE(nothing.node);
    EXPECT_EQ(nothing.error, "");
    EXPECT_EQ(nothing.warnings, "playWaveIndexed, nothing will happen, length is 0");
}

TEST_F(PlayFixture, IndexedPlaysSliceOrIndexAtRunTime) {
    // A constant offset is settled at compile time: samples 5 to 20 become a record of their own,
    // named after parent, offset and length.
    const Played sliced = play("playWaveIndexed", {wave("a"), number(5), number(16)});
    ASSERT_TRUE(sliced.node);
    EXPECT_EQ(sliced.node->waveform->name, "a_5_16");
    EXPECT_EQ(sliced.node->waveform->samples.size(), 16u);
    // The parent offset counts bytes: 5 samples of two bytes each are 10.
    EXPECT_EQ(sliced.node->waveform->parentOffset, 10u);
    // An offset held in a variable is unknown until the program runs, so the node keeps the whole
    // wave a and carries register 7 and the length 16 instead of a slice.
    const Played indexed = play("playWaveNowIndexed", {wave("a"), EvalResultValue(VAR, SUBTYPE_NONE, Value(), 7), number(16)});
    ASSERT_TRUE(indexed.node);
    EXPECT_EQ(indexed.node->indexRegister, 7);
    EXPECT_EQ(indexed.node->length, 16);
    EXPECT_TRUE(indexed.node->now);
    EXPECT_EQ(indexed.node->waveform->name, "a");
}

TEST_F(PlayFixture, DerivedRecordsAreReusedOnlyWhenMadeTheSameWay) {
    EXPECT_EQ(table_->mergeWaveforms("a", "b"), "a_b");
    EXPECT_EQ(table_->mergeWaveforms("a", "b"), "a_b");
    // A wave of that name made otherwise is not taken for the merge.
    table_->addGeneratedWaveform("b_c", 1, {4}, "vect", {Value(1.0)});
    EXPECT_EQ(table_->mergeWaveforms("b", "c"), "_b_c");
    EXPECT_EQ(table_->sliceWaveform("a", 0, 16), "a_0_16");
    EXPECT_EQ(table_->sliceWaveform("a", 0, 16), "a_0_16");
    table_->addGeneratedWaveform("b_0_16", 1, {4}, "vect", {Value(2.0)});
    EXPECT_EQ(table_->sliceWaveform("b", 0, 16), "_b_0_16");
    // Padding names the shorter wave first.
    table_->addGeneratedWaveform("three", 1, {4, 4, 4}, "vect", {Value(3.0)});
    table_->addGeneratedWaveform("five", 1, {8, 8, 8, 8, 8}, "vect", {Value(5.0)});
    // Read and dropped, so that the comparison below concerns the padding of this merge alone.
    table_->getWarnings();
    // Merged samples alternate, channel 1 first. Three samples of 4 against five of 8 leave the
    // last two pairs as 0, 8.
    EXPECT_EQ(table_->getWaveform(table_->mergeWaveforms("three", "five"))->samples,
              (std::vector<uint16_t>{4, 8, 4, 8, 4, 8, 0, 8, 0, 8}));
    EXPECT_EQ(table_->getWarnings(),
              "'three' on channel 1 is shorter than 'five' on channel 2. The shorter waveform will be filled with zeros "
              "to match the length of the longer waveform\n");
    EXPECT_THROW(table_->mergeWaveforms("s", "a"), WavetableException);
}

using testing::generate;

// Picks out the instructions with one mnemonic, in text order. The tab in front and the space
// behind make the match exact: wvf does not pick up wvfi, and prf does not pick up wprf.
std::vector<std::string> linesWith(const testing::Generated& generated, const std::string& mnemonic) {
    std::vector<std::string> lines;
    std::istringstream text(generated.asmText);
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("\t" + mnemonic + " ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(ResidentPlaybackTest, OneConfigurationAtTheStartOnlyWhenEveryPlaySharesItAndNoRateChanges) {
    CompileSession session;
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> configurations;
    };
    // The rate sits in bits 2 to 5, as playRates reads it: 5242753 is 0x4FFF81 and gives rate 0,
    // 1048473 is 0xFFF99 and gives 6. The three lines for different channels are not one per play:
    // an opening one comes first, then the one for channel 1, and the two plays on channel 2 share
    // the last.
    const std::vector<Case> cases{
        {"uniform", "playWave(ones(32));\nplayWave(zeros(32));\n", {"\tcwvf 5242753"}},
        {"different channels", "playWave(ones(32));\nplayWave(2, ones(32));\nplayWave(2, zeros(32));\n",
         {"\tcwvf 4194496", "\tcwvf 5242753", "\tcwvf 5242689"}},
        // Plays of one shape are configured at the start at the full rate and again by each setRate, where it
        // stands: the rate set before the play is in force for it.
        {"rate set before", "setRate(AWG_RATE_28MHZ);\nplayWave(ones(32));\n", {"\tcwvf 5242753", "\tcwvf 1048473"}},
        {"rate set between plays", "playWave(ones(32));\nsetRate(AWG_RATE_28MHZ);\nplayWave(zeros(32));\n",
         {"\tcwvf 5242753", "\tcwvf 1048473"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::Generated generated = generate(c.source);
        ASSERT_EQ(generated.failure, "") << generated.asmText;
        // The list keeps the order but not the place of the lines, which is why the two setRate
        // cases expect the same result.
        EXPECT_EQ(linesWith(generated, "cwvf"), c.configurations);
    }
}

TEST(ResidentPlaybackTest, LoadsComeFirstAndHalfTheMemoryMovesAtATime) {
    CompileSession session;
    // A block of the whole memory is loaded and played in two halves.
    const testing::Generated whole = generate("playWave(ones(65536));\n");
    ASSERT_EQ(whole.failure, "") << whole.asmText;
    // Lengths and offsets are in bytes: 65536 samples of two bytes are 131072, moved in two steps
    // of 65536. R4 is the address in wave memory and R5 the one in the image; R6 = 0 + 65536 and
    // R7 = 128 + 65536 are the same pair for the second half. A wprf stands between the loads and
    // another before the first play.
    EXPECT_EQ(whole.program, (std::vector<std::string>{
                                 "\taddi R5, R0, 128",
                                 "\taddi R4, R0, 0",
                                 "\tprf R5, R4, 65536",
                                 "\taddi R6, R4, 65536",
                                 "\taddi R7, R5, 65536",
                                 "\twprf ",
                                 "\tprf R7, R6, 65536",
                                 "\twprf ",
                                 "\twvf R4, R0, 65536",
                                 "\taddi R8, R4, 65536",
                                 "\twvf R8, R0, 65536",
                             }));
    // Every load is at the start, before the first play.
    const testing::Generated two = generate("playWave(ones(16));\nplayWaveNow(zeros(16));\n");
    ASSERT_EQ(two.failure, "") << two.asmText;
    // 16 samples take 32 bytes. The second operand of each prf comes back as the address of a
    // play: R5 in the wvf, R6 in the wvfi.
    EXPECT_EQ(linesWith(two, "prf"), (std::vector<std::string>{"\tprf R7, R5, 32", "\tprf R8, R6, 32"}));
    EXPECT_EQ(linesWith(two, "wvf"), (std::vector<std::string>{"\twvf R5, R0, 32"}));
    EXPECT_EQ(linesWith(two, "wvfi"), (std::vector<std::string>{"\twvfi R6, R0, 32"}));
    // Compares the last load with the first play. Without a closing space the search text finds a
    // wvfi as well as a wvf.
    EXPECT_LT(two.asmText.rfind("\tprf"), two.asmText.find("\twvf"));
    // Waveforms that do not all fit: the larger one streams through a double buffer.
    const testing::Generated large = generate("playWave(ones(65536));\nplayWave(zeros(16));\n");
    ASSERT_EQ(large.failure, "") << large.asmText;
    // Together the waves need 131072 + 32 bytes, more than the memory that one wave filled above.
    // This gives no message, and the xnori tells the streamed form from the fully loaded one,
    // which has none.
    EXPECT_TRUE(testing::messageTexts(large).empty());
    EXPECT_EQ(linesWith(large, "xnori").size(), 1u) << large.asmText;
    EXPECT_EQ(linesWith(large, "wvf").size(), 2u) << large.asmText;
}

TEST(ResidentPlaybackTest, APlanLineNamesTheLoadAndItsPlays) {
    CompileSession session;
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    compiler.optimizeFlags = 0;
    compiler.setWavetable(std::make_shared<Wavetable>());
    compiler.compile("playWave(ones(32));\nplayWave(ones(32));\n");
    std::ostringstream plan;
    compiler.prefetch->print(plan);
    std::istringstream lines(plan.str());
    std::string root;
    std::string load;
    std::getline(lines, root);
    std::getline(lines, load);
    EXPECT_TRUE(root.starts_with("load asmID ")) << plan.str();
    EXPECT_TRUE(load.starts_with("load ones1 (1 of 1) @ 0 with R")) << plan.str();
    EXPECT_NE(load.find(" pointing to asmID "), std::string::npos);
    const std::string text = plan.str();
    // Four lines are the root, one load and the two plays. Both ones(32) calls give the record
    // ones1, so one load serves them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

// The plan of a program with optimisation off: one line per flow node, loop bodies indented.
std::string planOf(const std::string& program) {
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    compiler.optimizeFlags = 0;
    compiler.setWavetable(std::make_shared<Wavetable>());
    compiler.compile(program);
    std::ostringstream plan;
    compiler.prefetch->print(plan);
    std::string text = plan.str();
    // The root's entry id differs from compile to compile.
    return text.substr(text.find('\n') + 1);
}

// The expected plan shows x = 1 three times, at the head of the outer body, at the head of the
// inner body and in its own place, and y = 2 twice. Of the two equal lines in the inner loop the
// first is the repetition and the second the statement itself.
TEST(ResidentPlaybackTest, ARegisterWriteIsRepeatedAtTheHeadOfEveryLoopAroundIt) {
    CompileSession session;
    // x lives in R3, y in R4. The write of x in the inner loop heads both bodies; the later write of y
    // in the outer body goes in front of it there; the write after the loops heads nothing.
    EXPECT_EQ(planOf("var n = getUserReg(0);\nvar x = 0;\nvar y = 0;\nrepeat (n) {\n  repeat (n) {\n"
                     "    x = 1;\n  }\n  y = 2;\n}\nx = 3;\n"),
              "setvar  R1\n"
              "setvar  R3\n"
              "setvar  R4\n"
              "loop\n"
              "  setvar  R4\n"
              "  setvar  R3\n"
              "  loop\n"
              "    setvar  R3\n"
              "    setvar  R3\n"
              "  setvar  R4\n"
              "setvar  R3\n");
}

TEST(WaveformExpressionTest, OperatorsBuildWaveformsAtCompileTime) {
    CompileSession session;
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases{
        {"sum", "wave w = ones(8) + zeros(8);\nwave v = ones(8) + zeros(8);\nplayWave(w);\n", {}},
        {"constant", "wave w = zeros(8) + 0.5;\nplayWave(w - 0.25);\nplayWave(1 - w);\n", {}},
        {"scaled", "wave w = ones(8) * 0.5;\nplayWave(2 * w);\nplayWave(w / 4);\n", {}},
        {"negated", "wave w = -ones(8);\nplayWave(-w);\nplayWave(zeros(8) - -w);\n", {}},
        {"string negated", "playWave(-\"w\");\n",
         {"Compiler Error (line: 1): only CONST or VAR types can be negated, STRING given"}},
        {"divided by zero", "wave w = ones(8) / 0;\n", {"Compiler Error (line: 1): division by zero"}},
        {"constant divided by a wave", "wave w = 4 / ones(8);\n",
         {"Compiler Error (line: 1): can't divide a CONST by a WAVE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::Generated generated = generate(c.source);
        std::vector<std::string> errors;
        for (const std::string& text : testing::messageTexts(generated)) {
            if (text.starts_with("Compiler Error")) {
                errors.push_back(text);
            }
        }
        if (c.errors.empty()) {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.front(), c.errors.front());
        }
    }
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    const auto table = std::make_shared<Wavetable>();
    compiler.setWavetable(table);
    // The first sum is add1 and v takes the same record, so w + 2 makes add2 and v * 2 scales
    // add1. Had v made a record of its own, the sum with 2 would be add3.
    compiler.compile("wave w = ones(8) + zeros(8);\nwave v = ones(8) + zeros(8);\nplayWave(w + 2);\nplayWave(v * 2);\n");
    EXPECT_EQ(table->getWaveform("add1")->generator, "add");
    EXPECT_FALSE(table->hasWaveform("add3"));
    // w + 2: a constant waveform limited to full scale, then the sum.
    EXPECT_EQ(table->getWaveform("rect1")->samples, std::vector<uint16_t>(8, 32764));
    EXPECT_EQ(table->getWaveform("scale1")->arguments, (std::vector<Value>{Value("add1"), Value(2.0)}));
    // -w scales by -1; applied twice it gives the waveform back, sample for sample.
    Compiler negating;
    // A new table starts the counters again, so the names below begin at scale1 although the first
    // table has a scale1 too.
    const auto negatedTable = std::make_shared<Wavetable>();
    negating.setWavetable(negatedTable);
    negating.compile("wave w = -sine(8, 0, 1);\nplayWave(-w);\n");
    EXPECT_EQ(negatedTable->getWaveform("scale1")->arguments, (std::vector<Value>{Value("sine1"), Value(-1.0)}));
    EXPECT_EQ(negatedTable->getWaveform("scale2")->samples, negatedTable->getWaveform("sine1")->samples);
}

// Equal generator calls share one record, so an element assignment must not write into it. The
// first write gives a its own copy and the second goes into that same copy, while c, declared
// after both writes, still gets the unchanged sine1.
TEST(WaveformExpressionTest, ASampleWriteChangesOnlyItsOwnVariablesWave) {
    CompileSession session;
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    const auto table = std::make_shared<Wavetable>();
    compiler.setWavetable(table);
    compiler.compile("wave a = sine(8, 0, 1);\nwave b = sine(8, 0, 1);\na[0] = 0.5;\na[1] = -1;\n"
                     "wave c = sine(8, 0, 1);\nplayWave(a);\nplayWave(c);\n");
    for (const CompilerMessage& message : compiler.getMessages()) {
        ADD_FAILURE() << message.toString();
    }
    const auto shared = table->getWaveform("sine1");
    EXPECT_EQ(shared->samples[0], 0);
    // The declaration's placeholder holds the name a: the copy is _a.
    const auto copy = table->getWaveform("_a");
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->samples.size(), 8u);
    // Full scale is 32764, or 4 * 8191. Half of 8191 is 4095.5, which rounds to 4096 and times 4
    // is 0x4000; -1 gives -32764, which is 0x8004 in 16 bits.
    EXPECT_EQ(copy->samples[0], 0x4000);
    EXPECT_EQ(copy->samples[1], 0x8004);
    EXPECT_TRUE(copy->used);
    EXPECT_TRUE(shared->used);
    EXPECT_FALSE(table->hasWaveform("sine2"));
}

}  // namespace
}  // namespace kelvor
