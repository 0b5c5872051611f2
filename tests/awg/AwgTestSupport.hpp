#pragma once

#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/ParseState.hpp"

#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::testing {

// Holds the compile mutex, captures the compiler's printing and collects parser messages for one test.
class CompileSession {
public:
    CompileSession() : lock_(compileMutex()) {
        resetCompileState();
        setCompilerOutput(&output_);
        setParserMessageReporter([this](int32_t line, const std::string& text) {
            messages_.emplace_back(line, text);
            setCompileErrorFlag();
        });
    }
    ~CompileSession() {
        setParserMessageReporter({});
        setCompilerOutput(nullptr);
        resetCompileState();
    }
    CompileSession(const CompileSession&) = delete;
    CompileSession& operator=(const CompileSession&) = delete;

    std::string output() const { return output_.str(); }
    void clearOutput() { output_.str({}); }
    const std::vector<std::pair<int32_t, std::string>>& messages() const { return messages_; }

private:
    std::lock_guard<std::mutex> lock_;
    std::ostringstream output_;
    std::vector<std::pair<int32_t, std::string>> messages_;
};

}  // namespace kelvor::testing
