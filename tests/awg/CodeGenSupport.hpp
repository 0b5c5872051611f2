#pragma once

#include "AwgTestSupport.hpp"
#include "awg/Compiler.hpp"
#include "awg/EvalResults.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvor::testing {

// The outcome of one compile through the code generator.
struct Generated {
    std::vector<std::string> program;  // the program's own asm lines, without start and closing code
    std::string asmText;               // the whole asm text
    std::vector<CompilerMessage> messages;
    std::string failure;  // the CompilerException text, empty on success
};

// Start label and playback configuration before the program; the closing wwvf, wait, wwvf, nop and end
// after it (lines of the unoptimised text).
constexpr std::size_t openingLines = 2;
constexpr std::size_t closingLines = 9;

// Compiles with the quillan target. With optimizeFlags 0 the virtual registers stay as the handlers
// numbered them (from 1 in each compile).
inline Generated generate(const std::string& source, int32_t optimizeFlags = 0,
                          const CompileLimits& limits = {}) {
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    compiler.optimizeFlags = optimizeFlags;
    compiler.limits = limits;
    compiler.setWavetable(std::make_shared<Wavetable>());
    Generated result;
    try {
        result.asmText = compiler.compile(source);
    } catch (const CompilerException& e) {
        result.failure = e.what();
    }
    result.messages = compiler.getMessages();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < result.asmText.size()) {
        const std::size_t end = result.asmText.find('\n', start);
        lines.push_back(result.asmText.substr(start, end - start));
        start = end + 1;
    }
    if (optimizeFlags == 0 && lines.size() >= openingLines + closingLines) {
        result.program.assign(lines.begin() + openingLines, lines.end() - closingLines);
    } else {
        result.program = lines;
    }
    return result;
}

inline std::vector<std::string> messageTexts(const Generated& generated) {
    std::vector<std::string> texts;
    for (const CompilerMessage& message : generated.messages) {
        texts.push_back(message.toString());
    }
    return texts;
}

struct ProgramCase {
    const char* source;
    std::vector<std::string> program;
};

// Each source compiles without error to exactly its program lines.
inline void expectPrograms(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.source);
        CompileSession session;
        const Generated generated = generate(c.source);
        EXPECT_EQ(generated.failure, "") << ::testing::PrintToString(messageTexts(generated));
        EXPECT_EQ(generated.program, c.program);
    }
}

}  // namespace kelvor::testing
