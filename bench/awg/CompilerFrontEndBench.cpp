/*
 * Times the front end and the assembler on generated text: parsing into a syntax tree, parsing
 * plus printing that tree, and assembling instructions. The text is built before the lock is
 * taken; a QuietCompile then holds the compiler's shared state for the rest of the benchmark,
 * catching output in a string stream and turning parser messages into the error flag. Both parse
 * loops reset the compile state and free the tree in each pass.
 */
#include "awg/AWGAssembler.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/ParseState.hpp"
#include "awg/SequencerParser.hpp"
#include "awg/SyntaxNode.hpp"
#include "awg/SyntaxTreePrinter.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <mutex>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

// A program of the given number of lines mixing declarations, assignments, calls and loops.
std::string generateProgram(int lines) {
    std::string text = "var counter = 0;\nconst limit = 0x10;\n";
    // Starts at 2, after the two declarations: i = 2 gives playWave("wave2", 1.5e-3) and i = 5 the
    // first assignment. Each pass adds one text line, so the total equals lines from two upwards.
    for (int i = 2; i < lines; ++i) {
        switch (i % 5) {
            case 0:
                text += "counter = counter + " + std::to_string(i) + " * 2;\n";
                break;
            case 1:
                text += "if (counter > limit) { wait(" + std::to_string(i) + "); } else counter--;\n";
                break;
            case 2:
                text += "playWave(\"wave" + std::to_string(i) + "\", 1.5e-3);\n";
                break;
            case 3:
                text += "repeat (4) setTrigger(counter & 1);\n";
                break;
            default:
                text += "// a comment between statements\n";
        }
    }
    return text;
}

// Instructions with a label before every tenth; branches refer back and forward.
std::string generateAsm(int instructions, int labels) {
    // Needs 1 <= labels <= instructions, or a division or modulo here is by zero. With 100000 and
    // 10000 the spacing is 10.
    const int spacing = instructions / labels;
    std::string text;
    for (int i = 0; i < instructions; ++i) {
        if (i % spacing == 0) {
            text += "label" + std::to_string(i / spacing) + ":\n";
        }
        switch (i % 4) {
            case 0:
                text += "\taddi R1, R1, -1\n";
                break;
            case 1:
                // The target is below labels, and label0 to label(labels - 1) are all defined
                // since spacing * labels <= instructions. With 10000 labels, i = 1 branches
                // forward to label7 and i = 1429 (10003 % 10000) back to label3.
                text += "\tbrnz R1, label" + std::to_string((i * 7) % labels) + "\n";
                break;
            case 2:
                text += "\tst R2, 26  // wait count\n";
                break;
            default:
                text += "\taddr R3, R4\n";
        }
    }
    return text;
}

// Teardown order matters: the destructor body clears the reporter and the stream pointer, then
// sink_ goes, and lock_ is released last. For that, lock_ must stay declared before sink_.
class QuietCompile {
public:
    QuietCompile() : lock_(compileMutex()) {
        setCompilerOutput(&sink_);
        setParserMessageReporter([](int32_t, const std::string&) { setCompileErrorFlag(); });
        resetCompileState();
    }
    ~QuietCompile() {
        setParserMessageReporter({});
        setCompilerOutput(nullptr);
    }
    std::ostringstream& sink() { return sink_; }

private:
    std::lock_guard<std::mutex> lock_;
    std::ostringstream sink_;
};

void BM_ParseProgram(benchmark::State& state) {
    const std::string program = generateProgram(static_cast<int>(bench::benchSize(state.range(0))));
    QuietCompile compile;
    for (auto _ : state) {
        resetCompileState();
        SyntaxNode* root = parseSequencer(program);
        benchmark::DoNotOptimize(root);
        freeSyntaxTree(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program.size()));
}
BENCHMARK(BM_ParseProgram)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParsePrintLongFormFree(benchmark::State& state) {
    const std::string program = generateProgram(static_cast<int>(bench::benchSize(state.range(0))));
    QuietCompile compile;
    for (auto _ : state) {
        resetCompileState();
        // Emptying the sink keeps it from growing over the passes and leaves printed_bytes with
        // the output of the last pass alone.
        compile.sink().str({});
        SyntaxNode* root = parseSequencer(program);
        dumpSyntaxTree(root, 0);
        freeSyntaxTree(root);
    }
    state.counters["printed_bytes"] = static_cast<double>(compile.sink().str().size());
}
BENCHMARK(BM_ParsePrintLongFormFree)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AssembleInstructions(benchmark::State& state) {
    const auto instructions = bench::benchSize(state.range(0));
    const std::string text =
        generateAsm(static_cast<int>(instructions), static_cast<int>(bench::benchSize(state.range(1))));
    QuietCompile compile;
    for (auto _ : state) {
        AWGAssembler assembler;
        assembler.assemble(text);
        benchmark::DoNotOptimize(assembler.getWords().data());
    }
    // Label lines are not counted as items.
    state.SetItemsProcessed(state.iterations() * instructions);
}
BENCHMARK(BM_AssembleInstructions)->Args({100000, 10000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
