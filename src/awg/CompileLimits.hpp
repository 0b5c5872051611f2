#pragma once

#include "awg/ComponentException.hpp"
#include "base/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvor {

// What one compile may spend: a program past a limit stops the compile with a message instead of
// exhausting the stack, the memory or the caller's patience.
struct CompileLimits {
    // Nested evaluations (expressions, blocks, calls) on the native stack; left-nested operator chains
    // are walked in a loop and do not count per operator. A chain of user calls takes three or four a call.
    int32_t evaluationDepth = 20'000;
    // The stack the evaluation runs on: room for the depth above with the frames of a sanitised build
    // (some 3 KiB an evaluation) several times over.
    std::size_t evaluationStackBytes = std::size_t{512} << 20;
    // Passes of a repeat whose count is a CVAR, each compiled on its own.
    int32_t unrolledRepeatPasses = 100'000;
    // Asm entries built by one compile (about 200 bytes each, without the strings they carry).
    int64_t asmEntries = 8'000'000;
    std::chrono::seconds time{120};
};

class CompileLimitException : public ComponentException {
public:
    explicit CompileLimitException(std::string message) : ComponentException(std::move(message), "Compile Limit") {}
};

// The depth limit in particular: a user call being expanded names its call chain instead.
class CompileDepthException : public CompileLimitException {
public:
    using CompileLimitException::CompileLimitException;
};

// One compile's spending against its limits. Belongs to one compile, like the rest of the compiler state,
// and is used under compileMutex().
class CompileBudget {
public:
    // Starts counting: the depth at zero, the entries and the time from now.
    void start(const CompileLimits& limits, Clock clock);

    // Throws CompileLimitException (message 220) past the depth limit, or (message 221) past the time or
    // the entries; the caller leaves with leave() on every way out.
    void enter();
    void leave() { --depth_; }

private:
    CompileLimits limits_;
    Clock clock_;
    Clock::time_point deadline_{};
    int64_t firstEntry_ = 0;
    int32_t depth_ = 0;
    uint32_t calls_ = 0;
};

// Holds one level of the budget's depth while an evaluation runs.
class BudgetLevel {
public:
    explicit BudgetLevel(CompileBudget& budget) : budget_(budget) { budget_.enter(); }
    ~BudgetLevel() { budget_.leave(); }
    BudgetLevel(const BudgetLevel&) = delete;
    BudgetLevel& operator=(const BudgetLevel&) = delete;

private:
    CompileBudget& budget_;
};

}  // namespace kelvor
