/*
 * Builds small assembly programs by hand, lets TimingAnalysis simulate them and checks the delays
 * it leaves on the links between structure elements. A test makes its elements with step(), fills
 * them with add() and label(), calls run() and reads the outcome with delay(). The order of the
 * add() and label() calls is the order of the code, while the links are set separately, so both
 * must describe the same control flow. A link the simulation did not cross shows a min of -1. The
 * last two tests work without such a program: one adds delays directly, the other runs the whole
 * compiler.
 */
#include "AwgTestSupport.hpp"
#include "CodeGenSupport.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/TimingAnalysis.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// Leaves out count, which the expected values in the tables do not state; DelaysAddByKind checks
// it by itself.
bool sameDelay(const Delay& a, const Delay& b) {
    return a.min == b.min && a.max == b.max && a.kind == b.kind;
}

// A hand-made asm list whose entries belong to numbered structure elements, linked in a chain from the
// start element; step() adds an element and the link into it.
class TimedProgram {
public:
    TimedProgram() : commands_(std::make_shared<AsmCommands>(std::make_shared<Wavetable>())) {
        setTargetAndLanguage("quillan", "en");
        // The start element takes index 0, so the first step() has a source to link from and
        // returns 1.
        elements_.emplace_back(CodeElement::start, "", "global", 0);
        graph_.addElement(elements_.back());
    }

    // The next element, linked from `from` (the previous one by default).
    int32_t step(int32_t from = -1) {
        // This reference is used before emplace_back() below, which can move the vector's storage
        // and leave it dangling.
        const CodeElement& source = from < 0 ? elements_.back() : elements_[static_cast<std::size_t>(from)];
        graph_.openLink(source, "", false);
        elements_.emplace_back(CodeElement::inst, "", "global", 0);
        graph_.closeLink(elements_.back(), false);
        graph_.addElement(elements_.back());
        return static_cast<int32_t>(elements_.size()) - 1;
    }
    // Takes the entries by value, so they can be stamped with the element's id and moved out
    // without touching the caller's list. Several calls for one element are fine: each appends at
    // the end of the program.
    void add(int32_t element, AsmList entries) {
        for (Asm& entry : entries) {
            entry.elementId = elements_[static_cast<std::size_t>(element)].id;
            list_.push_back(std::move(entry));
        }
    }
    void label(int32_t element, const std::string& name) { add(element, {commands_->label(name)}); }

    // Time starts at an exact 0. The results land in the links of graph_, so delay() has nothing
    // useful to read before this has run.
    void run() { TimingAnalysis(list_, graph_).run(0, Delay{0, 0, Delay::exact, 0}, -1); }
    // Finds the link by the ids of its two ends. A missing link marks the test as failed but lets
    // it go on with a default Delay, since the fatal assertions of GoogleTest cannot be used in a
    // function that returns a value.
    Delay delay(int32_t from, int32_t to) const {
        for (const CodeLink& link : graph_.links()) {
            if (link.source == elements_[static_cast<std::size_t>(from)].id &&
                link.target == elements_[static_cast<std::size_t>(to)].id) {
                return link.delay;
            }
        }
        ADD_FAILURE() << "no link " << from << " -> " << to;
        return {};
    }
    const AsmCommands& commands() const { return *commands_; }

private:
    // Declared first, so the session exists before the other members are built and outlives them
    // on destruction.
    testing::CompileSession session_;
    std::shared_ptr<AsmCommands> commands_;
    // Only ever appended to: the numbers that step() hands out are indexes into it and stay valid,
    // while references into it do not.
    std::vector<CodeElement> elements_;
    CodeGraph graph_;
    AsmList list_;
};

// Loads AWG_WAIT_TRIGGER (0x20000000) into a register, in two instructions.
AsmList loadWaitTrigger(const AsmCommands& commands, int32_t reg) {
    return commands.ADDI(reg, 0, 536870912.0);
}

// The expected 501 is the 500 cycles of playback plus one. With wvfi nothing waits, and the 2 is
// one cycle for each of the two instructions.
TEST(TimingAnalysisTest, PlaybackTimersAddTheirRemainingTime) {
    struct Case {
        const char* second;
        Delay expected;
    };
    // 8000 units on one channel at rate 0: 500 cycles of playback. A second wvf waits for the first; a
    // wvfi does not.
    for (const Case& c : std::vector<Case>{{"wwvf", {501, 0, Delay::exact}},
                                           {"wvf", {501, 0, Delay::exact}},
                                           {"wvfi", {2, 0, Delay::exact}}}) {
        SCOPED_TRACE(c.second);
        TimedProgram program;
        const AsmCommands& commands = program.commands();
        const int32_t play = program.step();
        const int32_t after = program.step();
        program.add(play, commands.WVF(1, 8000));
        const std::string second = c.second;
        program.add(play, second == "wwvf" ? commands.WWVF() : second == "wvf" ? commands.WVF(1, 8000) : commands.WVFI(1, 8000));
        // An entry in the next element gives the simulation something to reach across the measured
        // link.
        program.add(after, program.commands().NOP());
        program.run();
        EXPECT_TRUE(sameDelay(program.delay(play, after), c.expected)) << program.delay(play, after).min;
    }
}

// With a count of 10 the wait gives an exact 14. If the count is unknown or the trigger is another
// one, only a lower bound of 1 cycle is left, marked atLeast.
TEST(TimingAnalysisTest, WaitsAreExactOnlyForAKnownCountOnTheWaitTrigger) {
    struct Case {
        const char* name;
        bool countKnown;
        bool onWaitTrigger;
        Delay expected;
    };
    for (const Case& c : std::vector<Case>{{"timed wait", true, true, {14, 0, Delay::exact}},
                                           {"count read at run time", false, true, {1, 0, Delay::atLeast}},
                                           {"other trigger", true, false, {1, 0, Delay::atLeast}}}) {
        SCOPED_TRACE(c.name);
        TimedProgram program;
        const AsmCommands& commands = program.commands();
        // Loading the registers is kept in an element of its own, so the link from wait to after
        // measures the wait alone.
        const int32_t setup = program.step();
        const int32_t wait = program.step();
        const int32_t after = program.step();
        program.add(setup, c.onWaitTrigger ? loadWaitTrigger(commands, 2) : commands.ADDI(2, 0, 1.0));
        program.add(setup, c.countKnown ? commands.ADDI(1, 0, 10.0) : commands.LUSER(1, 5));
        // Stores register 1, which holds the count, at user address 26; the wait below names only
        // register 2 with the trigger.
        program.add(setup, commands.SUSER(1, 26));
        program.add(wait, commands.WTRIG(2, 2));
        program.add(after, commands.NOP());
        program.run();
        EXPECT_TRUE(sameDelay(program.delay(wait, after), c.expected)) << program.delay(wait, after).min;
    }
    // A wprf has no count to read at all: its single cycle is reported as approx, not as atLeast.
    TimedProgram program;
    const int32_t wait = program.step();
    const int32_t after = program.step();
    program.add(wait, program.commands().WPRF());
    program.add(after, program.commands().NOP());
    program.run();
    EXPECT_TRUE(sameDelay(program.delay(wait, after), {1, 0, Delay::approx}));
}

TEST(TimingAnalysisTest, BranchesJumpOnKnownValuesAndForkOnUnknownOnes) {
    {
        // brgz jumps on 0: the fall-through element is never reached.
        TimedProgram program;
        const int32_t test = program.step();
        const int32_t skipped = program.step();
        // Linked from test instead of skipped, so test has two ways out, one for each side of the
        // branch.
        const int32_t target = program.step(test);
        program.add(test, program.commands().ADDI(1, 0, 0.0));
        program.add(test, program.commands().BRGZ(1, "over0", false));
        program.add(skipped, program.commands().NOP());
        program.label(target, "over0");
        program.add(target, program.commands().NOP());
        program.run();
        EXPECT_EQ(program.delay(test, skipped).min, -1);
        // One cycle for the addi and three for the branch.
        EXPECT_TRUE(sameDelay(program.delay(test, target), {4, 0, Delay::exact}));
    }
    {
        // A value read at run time: both ways are simulated from the same state.
        TimedProgram program;
        const int32_t test = program.step();
        const int32_t through = program.step();
        const int32_t target = program.step(test);
        program.add(test, program.commands().LUSER(1, 5));
        program.add(test, program.commands().BRZ(1, "over0", false));
        program.add(through, program.commands().NOP());
        program.label(target, "over0");
        program.add(target, program.commands().NOP());
        program.run();
        // The branch costs three cycles whether or not it is taken, so after the one-cycle luser
        // both links show 4.
        EXPECT_TRUE(sameDelay(program.delay(test, through), {4, 0, Delay::exact}));
        EXPECT_TRUE(sameDelay(program.delay(test, target), {4, 0, Delay::exact}));
    }
}

TEST(TimingAnalysisTest, AShiftIsKnownWhenItsSourceIsOverAnUnknownDestination) {
    // The destination held a value read at run time; the shift of a known 0 replaces it, so brgz jumps
    // and the fall-through element is never reached.
    for (const char* shift : {"ssl", "ssr"}) {
        SCOPED_TRACE(shift);
        TimedProgram program;
        const AsmCommands& commands = program.commands();
        const int32_t test = program.step();
        const int32_t skipped = program.step();
        const int32_t target = program.step(test);
        // Makes register 1 unknown first. If the shift kept that state, the branch would fork and
        // the skipped link would get a delay too.
        program.add(test, commands.LUSER(1, 5));
        program.add(test, commands.ADDI(2, 0, 0.0));
        program.add(test, std::string(shift) == "ssl" ? commands.SSL(1, 2) : commands.SSR(1, 2));
        program.add(test, commands.BRGZ(1, "over0", false));
        program.add(skipped, commands.NOP());
        program.label(target, "over0");
        program.add(target, commands.NOP());
        program.run();
        EXPECT_EQ(program.delay(test, skipped).min, -1);
        // Three one-cycle instructions, then three cycles for the branch: 6.
        EXPECT_TRUE(sameDelay(program.delay(test, target), {6, 0, Delay::exact}));
    }
}

TEST(TimingAnalysisTest, LoopsWithoutPlaybackAreCutByTheBranchBudget) {
    // A known counter of 5000 rounds: cut after 1000 at a label without "end", forked at once with one.
    for (const char* loopLabel : {"loop0", "end0"}) {
        SCOPED_TRACE(loopLabel);
        TimedProgram program;
        const int32_t loop = program.step();
        const int32_t after = program.step();
        // In the loop0 form brgz jumps back while the counter is not negative. It is lowered
        // before each test, so it reaches -1 only on pass 5001, far past the budget of 1000.
        program.add(loop, program.commands().ADDI(1, 0, 5000.0));
        program.label(loop, "top0");
        program.add(loop, program.commands().ADDI(1, 1, -1.0));
        if (std::string(loopLabel) == "loop0") {
            program.add(loop, program.commands().BRGZ(1, "top0", false));
            program.label(loop, "loop0");
        } else {
            // Leaves the loop when the counter is 0. The branch after it tests register 0, which
            // holds zero, and so jumps back unconditionally.
            program.add(loop, program.commands().BRZ(1, "end0", false));
            program.add(loop, program.commands().BRZ(0, "top0", false));
            program.label(loop, "end0");
        }
        program.add(after, program.commands().NOP());
        // Running out of the branch budget ends a path quietly; it is not a failure like the step
        // limit in the next test.
        EXPECT_NO_THROW(program.run());
        const Delay measured = program.delay(loop, after);
        if (std::string(loopLabel) == "loop0") {
            // The path was cut inside the loop, so the link out of it was never measured.
            EXPECT_EQ(measured.min, -1);
        } else {
            // This is the first pass alone: two addi at one cycle each and three for the branch to
            // end0, taken although the counter is still 4999.
            EXPECT_EQ(measured.min, 5);
        }
    }
}

TEST(TimingAnalysisTest, FailuresBecomeExceptions) {
    {
        TimedProgram program;
        program.add(program.step(), program.commands().BRZ(0, "nowhere", false));
        // The inner handler checks the text, which EXPECT_THROW cannot see, and then throws again.
        // Without the rethrow EXPECT_THROW would report that nothing was thrown.
        EXPECT_THROW(
            {
                try {
                    program.run();
                } catch (const TimingAnalysisException& e) {
                    EXPECT_STREQ(e.what(), "label 'nowhere' not found");
                    throw;
                }
            },
            TimingAnalysisException);
    }
    {
        // Playing in the loop keeps the branch budget: only the step limit ends it.
        TimedProgram program;
        const int32_t loop = program.step();
        program.label(loop, "again0");
        program.add(loop, program.commands().WVF(1, 16));
        // Register 0 holds zero, so this jump is always taken and the loop has no way out.
        program.add(loop, program.commands().BRZ(0, "again0", false));
        EXPECT_THROW(
            {
                try {
                    program.run();
                } catch (const TimingAnalysisException& e) {
                    EXPECT_STREQ(e.what(), "Ops! Sorry, your simulation didn't reach an end");
                    throw;
                }
            },
            TimingAnalysisException);
    }
}

// An exact or atLeast delay moves both bounds of a range: 10 + {2, 8} gives {12, 18}, and the sum
// stays a range. Approx wins over the other kinds, and a range then counts with its middle: (2 +
// 8) / 2 + 100 = 105, with max back at 0.
TEST(TimingAnalysisTest, DelaysAddByKind) {
    const Delay exact{10, 0, Delay::exact, 3};
    const Delay range{2, 8, Delay::range, 0};
    const Delay approx{100, 0, Delay::approx, 0};
    const Delay atLeast{7, 0, Delay::atLeast, 0};
    struct Sum {
        Delay a;
        Delay b;
        Delay expected;
    };
    for (const Sum& sum : std::vector<Sum>{{exact, exact, {20, 0, Delay::exact}},
                                           {exact, range, {12, 18, Delay::range}},
                                           {range, exact, {12, 18, Delay::range}},
                                           {exact, approx, {110, 0, Delay::approx}},
                                           {atLeast, exact, {17, 0, Delay::atLeast}},
                                           {range, atLeast, {9, 15, Delay::range}},
                                           {approx, atLeast, {107, 0, Delay::approx}},
                                           {range, approx, {105, 0, Delay::approx}}}) {
        const Delay result = sum.a + sum.b;
        EXPECT_TRUE(sameDelay(result, sum.expected)) << result.min << " " << result.max << " " << result.kind;
        // The count is not carried over, not even for exact + exact, where both sides have 3.
        EXPECT_EQ(result.count, 0);
    }
}

TEST(TimingAnalysisTest, TheCompilerRunsItOnlyWhenSwitchedOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        testing::CompileSession session;
        setTargetAndLanguage("quillan", "en");
        Compiler compiler;
        compiler.timingAnalysis = on;
        compiler.setWavetable(std::make_shared<Wavetable>());
        compiler.compile("setDIO(1);\nsetDIO(2);\n");
        bool measured = false;
        for (const CodeLink& link : compiler.structure.links()) {
            // One measured link is enough when the analysis is on; when it is off, every link must
            // still have its negative min.
            measured = measured || link.delay.min >= 0;
        }
        EXPECT_EQ(measured, on);
    }
}

}  // namespace
}  // namespace kelvor
