#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor::testing {

// One observable effect of a sequencer run, at the cycle it happened.
struct ExecutionEvent {
    enum Kind { store, trap, play, playIndexed, prefetch, configure, triggerWait, interrupt };
    Kind kind;
    int64_t time;
    uint32_t address;  // store: register address; trap: type; play, prefetch: wave address
    uint32_t value;    // store: value; trap: its address register; play, prefetch: length; configure: word

    bool operator==(const ExecutionEvent&) const = default;
    std::string toString() const;
};

// A stretch of the waveform image that the plays read from wave memory in order: `source` is the image
// position of its first unit, -1 for memory that no prefetch filled.
struct PlayedSpan {
    int64_t source;
    int64_t length;

    bool operator==(const PlayedSpan&) const = default;
};
// "{source, length}", for test failures.
std::ostream& operator<<(std::ostream& out, const PlayedSpan& span);

struct ExecutionResult {
    std::vector<ExecutionEvent> events;
    // What every play read, consecutive image positions joined into one span.
    std::vector<PlayedSpan> played;
    bool finished = false;  // reached "end" within the step bound
    int64_t steps = 0;
    int64_t cycles = 0;
    std::string failure;  // a word that is no instruction, a jump out of the program
};

// Addresses of the special and user register space on the quillan target.
struct SequencerAddresses {
    static constexpr uint32_t trapType = 16;
    static constexpr uint32_t trapAddress = 17;
    static constexpr uint32_t waitCount = 26;
    static constexpr uint32_t dio = 32;
    static constexpr uint32_t id = 33;
    static constexpr uint32_t trigger = 34;
    static constexpr uint32_t waitTriggerBit = 1u << 29;
    // Units of the wave memory that "prf" fills from the waveform image and the plays read.
    static constexpr uint32_t waveMemoryUnits = 131072;
};

// Runs assembled sequencer words on a model of the machine: sixteen registers (R0 reads zero), the
// special and user register space, the wave memory, and a cycle clock with the wait timer and the
// playback queue. Written
// from the instruction table alone, apart from the compiler, so that its traces judge the compiler.
class SequencerExecutor {
public:
    explicit SequencerExecutor(std::vector<uint32_t> words);

    // What "ld" reads at an address until the program stores there (the DIO input always reads this).
    void setInput(uint32_t address, uint32_t value) { inputs_[address] = value; }

    ExecutionResult run(int64_t stepLimit);

private:
    std::vector<uint32_t> words_;
    std::map<uint32_t, uint32_t> inputs_;
};

// The events of `result` that a program shows without hardware: stores to DIO, ID and the user registers
// 0 to 15, and traps; their times left out.
std::vector<ExecutionEvent> visibleEffects(const std::vector<ExecutionEvent>& events);

}  // namespace kelvor::testing
