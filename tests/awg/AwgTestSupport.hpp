/*
 * Gives a test exclusive use of the compiler's global state and a folder for its files.
 * CompileSession locks the compile mutex, resets the state and redirects printing and parser
 * messages into itself; its destructor undoes this while the lock is still held. TempFolder
 * creates a folder and removes it at the end.
 */
#pragma once

#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/ParseState.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::testing {

// Holds the compile mutex, captures the compiler's printing and collects parser messages for one test.
class CompileSession {
public:
    // The lock is the first member, so it is taken before any state is touched and released last.
    // The mutex is not recursive: a thread must end one session before it opens the next.
    CompileSession() : lock_(compileMutex()) {
        resetCompileState();
        setCompilerOutput(&output_);
        // The callback keeps a pointer to this session, as the output setting does to its stream,
        // which is why sessions cannot be copied.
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

// A folder of its own for the files of one test, removed with it.
class TempFolder {
public:
    TempFolder() {
        // The path depends only on the process and the test name, so use one object per test,
        // inside a running test.
        path_ = std::filesystem::temp_directory_path() /
                ("awg-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to the named file (folders created) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path target = path_ / name;
        std::filesystem::create_directories(target.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is returned.
        std::ofstream(target, std::ios::binary) << bytes;
        return target.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace kelvor::testing
