#pragma once

#include "awg/AWGCompiler.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace kelvor::bench {

// One compile as the AWG module runs it, from the source text to the image file; the caller holds
// compileMutex().
inline void compileToImage(const std::string& program, const std::string& image) {
    AWGCompiler compiler;
    compiler.setBaseAddress(0xD0000000);
    compiler.setTarget("quillan");
    compiler.compileString(program);
    compiler.writeToElf(image);
    benchmark::DoNotOptimize(compiler.getMessages());
}

}  // namespace kelvor::bench
