#include "BenchMemory.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <mutex>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

// Code generation and back end of one program; the asm text is the result. A program the compiler
// refuses counts as "refused" (its refusal is what is timed). The code generation runs on a thread of its
// own, so the CPU time is the process's. Given the number of statements, it also tells the CPU time per
// statement, which stays flat over the lengths of a program whose compile time is linear.
void compileProgram(benchmark::State& state, const std::string& program, int64_t statements = 0) {
    const std::lock_guard lock(compileMutex());
    std::ostringstream discarded;
    setCompilerOutput(&discarded);
    setTargetAndLanguage("quillan", "en");
    bool refused = false;
    for (auto _ : state) {
        Compiler compiler;
        compiler.setWavetable(std::make_shared<Wavetable>());
        try {
            benchmark::DoNotOptimize(compiler.compile(program));
        } catch (const CompilerException&) {
            refused = true;
        }
    }
    setCompilerOutput(nullptr);
    state.counters["peak_rss_MB"] = peakRssMegabytes();
    state.counters["refused"] = refused ? 1 : 0;
    if (statements > 0) {
        state.counters["cpu_per_statement"] = benchmark::Counter(
            static_cast<double>(statements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}

// A CVAR repeat is not held to the unroll limit: every pass is compiled.
void BM_UnrollCvarRepeat(benchmark::State& state) {
    compileProgram(state, "cvar n = " + std::to_string(bench::benchSize(state.range(0))) +
                              ";\ncvar k = 0;\nrepeat (n) {\n  k = k + 1;\n  setDIO(k);\n  setID(2);\n}\n");
}
BENCHMARK(BM_UnrollCvarRepeat)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The longest unrolled while: 1025 passes of a 10-statement body.
void BM_UnrollWhileToTheLimit(benchmark::State& state) {
    std::string body;
    for (int statement = 0; statement < 9; ++statement) {
        body += "  setDIO(i + " + std::to_string(statement) + ");\n";
    }
    compileProgram(state, "cvar i = 0;\nwhile (i < 1025) {\n" + body + "  i++;\n}\n");
}
BENCHMARK(BM_UnrollWhileToTheLimit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Every call compiles a copy of the body anew, in a scope of its own.
void BM_ExpandUserFunctionCalls(benchmark::State& state) {
    std::string program = "var f(var a) {\n  var b = a;\n";
    for (int line = 0; line < 18; ++line) {
        program += "  b = b + " + std::to_string(line) + ";\n";
    }
    program += "  return b;\n}\nvar x = 1;\n";
    for (int64_t call = 0; call < bench::benchSize(state.range(0)); ++call) {
        program += "x = f(x);\n";
    }
    compileProgram(state, program);
}
BENCHMARK(BM_ExpandUserFunctionCalls)->Arg(2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Each function calls the one before it: a definition is checked once, the chain is expanded once at its
// call. Goal: time linear in the depth; 6000 deep compiles.
void BM_CompileFunctionChain(benchmark::State& state) {
    const int64_t depth = bench::benchSize(state.range(0));
    std::string program = "var f0(var x) { return x + 1; }\n";
    for (int64_t k = 1; k < depth; ++k) {
        program += "var f" + std::to_string(k) + "(var x) { return f" + std::to_string(k - 1) + "(x) + 1; }\n";
    }
    compileProgram(state, program + "setDIO(f" + std::to_string(depth - 1) + "(getDIO()));\n");
}
BENCHMARK(BM_CompileFunctionChain)
    ->Arg(100)
    ->Arg(300)
    ->Arg(3000)
    ->Arg(6000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Programs whose compile once grew with the square of their size; each should cost about its length.
std::string chain(int64_t terms, const std::string& op) {
    std::string program = "var x = getDIO();\nvar y = x";
    for (int64_t term = 1; term < terms; ++term) {
        program += " " + op + " x";
    }
    return program + ";\nsetDIO(y);\n";
}

// Target: 10000 terms under 100 ms.
void BM_CompileAdditionChain(benchmark::State& state) {
    compileProgram(state, chain(bench::benchSize(state.range(0)), "+"));
}
BENCHMARK(BM_CompileAdditionChain)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_CompileLogicalChain(benchmark::State& state) {
    compileProgram(state, chain(bench::benchSize(state.range(0)), "&&"));
}
BENCHMARK(BM_CompileLogicalChain)->Arg(3000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Target: 30000 cases under 1 s.
void BM_CompileLargeSwitch(benchmark::State& state) {
    std::string program = "var x = getDIO();\nswitch (x) {\n";
    for (int64_t value = 0; value < bench::benchSize(state.range(0)); ++value) {
        program += "  case " + std::to_string(value) + ": setDIO(" + std::to_string(value % 7) + ");\n";
    }
    compileProgram(state, program + "}\n");
}
BENCHMARK(BM_CompileLargeSwitch)->Arg(30000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Statements one after the other, each with its own structure elements: the compile time grows with
// their number only. Every length is timed alike, one compile a repetition and the median of seven, so
// that the lengths' ratio compares like with like: left to the harness, a short program is compiled
// hundreds of times over and the longest once. Run with --benchmark_enable_random_interleaving=true so
// that the machine's drift spreads over every length.
void BM_CompileIfSequence(benchmark::State& state) {
    const int64_t statements = bench::benchSize(state.range(0));
    std::string program = "var x = getDIO();\n";
    for (int64_t value = 0; value < statements; ++value) {
        program += "if (x == " + std::to_string(value) + ") { setDIO(" + std::to_string(value % 7) + "); }\n";
    }
    compileProgram(state, program, statements);
}
BENCHMARK(BM_CompileIfSequence)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_CompileForSequence(benchmark::State& state) {
    const int64_t statements = bench::benchSize(state.range(0));
    std::string program = "var x = getDIO();\nvar i;\n";
    for (int64_t loop = 0; loop < statements; ++loop) {
        program += "for (i = 0; i < " + std::to_string(loop % 5 + 1) + "; i++) { setDIO(x + i); }\n";
    }
    compileProgram(state, program, statements);
}
BENCHMARK(BM_CompileForSequence)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_CompileManyVariables(benchmark::State& state) {
    std::string program;
    for (int64_t name = 0; name < bench::benchSize(state.range(0)); ++name) {
        program += "cvar c" + std::to_string(name) + " = " + std::to_string(name % 100) + ";\n";
    }
    compileProgram(state, program + "setDIO(c0);\n");
}
BENCHMARK(BM_CompileManyVariables)->Arg(33000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Target: 100000 lines under 3 s.
void BM_CompileStraightLines(benchmark::State& state) {
    std::string program = "var x = getDIO();\n";
    for (int64_t line = 0; line < bench::benchSize(state.range(0)); ++line) {
        program += "setDIO(x + " + std::to_string(line % 1000) + ");\n";
    }
    compileProgram(state, program);
}
BENCHMARK(BM_CompileStraightLines)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace kelvor
