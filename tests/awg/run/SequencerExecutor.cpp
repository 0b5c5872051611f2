/*
 * Executes sequencer machine words in a software model and reports what they did: timed events,
 * the spans of the wave image that were played, the cycles taken and how the run ended. Machine
 * holds the state of one run; its loop fetches a word, and execute decodes it by its top four
 * bits, passing some forms on to helpers. Time is a cycle counter that instructions advance, while
 * plays and the wait timer keep end times that later waits catch up with. Prefetches fill a map of
 * wave memory segments, which plays then read. visibleEffects reduces the events to those that do
 * not depend on timing or waveforms.
 */
#include "SequencerExecutor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <map>
#include <sstream>

namespace kelvor::testing {
namespace {

// The whole cost of a conditional branch, taken or not; execute has already charged one of these
// cycles.
constexpr int64_t branchCycles = 3;
// Cycles that the timed wait adds to the count it was given.
constexpr int64_t waitTimerOverhead = 4;

// Moves bit 19 up to the sign bit and shifts back arithmetically: 0xFFFFF becomes -1, while
// 0x7FFFF stays 524287.
int32_t signExtend20(uint32_t field) {
    return static_cast<int32_t>(field << 12) >> 12;
}

const char* kindName(ExecutionEvent::Kind kind) {
    switch (kind) {
        case ExecutionEvent::store:
            return "st";
        case ExecutionEvent::trap:
            return "trap";
        case ExecutionEvent::play:
            return "wvf";
        case ExecutionEvent::playIndexed:
            return "wvfi";
        case ExecutionEvent::prefetch:
            return "prf";
        case ExecutionEvent::configure:
            return "cwvf";
        case ExecutionEvent::triggerWait:
            return "wtrig";
        case ExecutionEvent::interrupt:
            return "irpt";
    }
    return "?";
}

// The machine state of one run.
class Machine {
public:
    Machine(const std::vector<uint32_t>& words, const std::map<uint32_t, uint32_t>& inputs)
        : words_(words), space_(inputs) {}

    // Ends at a zero word, at a failure or at the step limit. The limit sets neither finished nor
    // failure, which is how a caller can tell it apart. The zero word counts as a step but takes
    // no cycle. Events and spans gathered before a failure are still returned.
    ExecutionResult run(int64_t stepLimit) {
        ExecutionResult result;
        while (result.steps < stepLimit) {
            if (pc_ >= words_.size()) {
                result.failure = "ran past the last word at " + std::to_string(pc_);
                break;
            }
            ++result.steps;
            const uint32_t word = words_[pc_];
            if (word == 0) {
                result.finished = true;
                break;
            }
            if (!execute(word)) {
                std::ostringstream text;
                // An empty fault_ means that the word was not recognised; otherwise a helper has
                // described the problem. pc_ still points at the failing word, because execute
                // advances it only on success.
                if (fault_.empty()) {
                    text << "no instruction 0x" << std::hex << word << " at " << std::dec << pc_;
                } else {
                    text << fault_ << " at " << pc_;
                }
                result.failure = text.str();
                break;
            }
        }
        result.events = std::move(events_);
        result.played = std::move(played_);
        result.cycles = time_;
        return result;
    }

private:
    uint32_t& reg(uint32_t number) { return registers_[number & 15]; }
    // Register 0 reads as 0, and write drops what is sent to it, so it can serve as a constant
    // zero or as a target to discard a result.
    uint32_t read(uint32_t number) const { return number == 0 ? 0 : registers_[number & 15]; }
    void write(uint32_t number, uint32_t value) {
        if (number != 0) {
            reg(number) = value;
        }
    }
    void record(ExecutionEvent::Kind kind, uint32_t address, uint32_t value) {
        events_.push_back({kind, time_, address, value});
    }
    uint32_t load(uint32_t address) const {
        // DIO reads skip the stored values and give the input, so a program does not read back its
        // own DIO output.
        if (address != SequencerAddresses::dio) {
            if (const auto stored = stores_.find(address); stored != stores_.end()) {
                return stored->second;
            }
        }
        const auto input = space_.find(address);
        return input == space_.end() ? 0 : input->second;
    }

    // Decodes and runs one word; false means an unknown form or a fault. The cycle is charged
    // before the effect, so an event of the first instruction carries time 1. Only executeExtended
    // can change next, through a taken branch.
    bool execute(uint32_t word) {
        const uint32_t major = word >> 28;
        const uint32_t ra = (word >> 24) & 15;
        const uint32_t rb = (word >> 20) & 15;
        const uint32_t field20 = word & 0xFFFFF;
        const int32_t imm = signExtend20(field20);
        // The upper forms place the 20 bits at bits 12 to 31. A full constant takes two words:
        // 0x12345 through the upper OR gives 0x12345000, and an OR with the immediate 0x678
        // completes 0x12345678.
        const uint32_t upper = field20 << 12;
        ++time_;
        std::size_t next = pc_ + 1;
        switch (major) {
            case 0x1:
                record(ExecutionEvent::prefetch, read(rb), field20);
                if (!prefetch(read(ra), read(rb), field20)) {
                    return false;
                }
                break;
            case 0x2:
            case 0x3: {
                // Form 2 queues behind the running play, form 3 starts at once and replaces its
                // end time. At time 10 with a play ending at 50, a new play of 20 cycles runs from
                // 50 to 70 in form 2, or from 10 to 30 in form 3. Neither holds up time_.
                const int64_t start = major == 0x2 ? std::max(time_, playEnd_) : time_;
                // Pushed directly, as record would stamp the current time and not the start. A
                // queued play can therefore carry a later time than the events that follow it in
                // the list.
                events_.push_back({major == 0x2 ? ExecutionEvent::play : ExecutionEvent::playIndexed, start, read(ra),
                                   field20});
                playEnd_ = start + playCycles(field20);
                if (!play(read(ra), field20)) {
                    return false;
                }
                break;
            }
            case 0x4:
                write(ra, read(rb) + static_cast<uint32_t>(imm));
                break;
            case 0x5:
                write(ra, read(rb) + upper);
                break;
            case 0x6:
                if (!executeRegisterForm(word & 7, ra, rb)) {
                    return false;
                }
                break;
            case 0x7:
                write(ra, read(rb) & static_cast<uint32_t>(imm));
                break;
            case 0x8:
                write(ra, read(rb) & upper);
                break;
            case 0x9:
                write(ra, read(rb) | static_cast<uint32_t>(imm));
                break;
            case 0xA:
                write(ra, read(rb) | upper);
                break;
            case 0xB:
                // An exclusive NOR: an immediate of 0 inverts the register, and one of -1 copies
                // it.
                write(ra, ~(read(rb) ^ static_cast<uint32_t>(imm)));
                break;
            case 0xC:
                write(ra, ~(read(rb) ^ upper));
                break;
            case 0xD:
                write(ra, load(field20));
                break;
            case 0xE:
                triggerWait(read(ra), read(rb));
                break;
            case 0xF:
                if (!executeExtended(word, next)) {
                    return false;
                }
                break;
            default:
                return false;
        }
        pc_ = next;
        return true;
    }

    // ra is both the first operand and the target; the two shifts take their input from rb alone.
    bool executeRegisterForm(uint32_t function, uint32_t ra, uint32_t rb) {
        const uint32_t a = read(ra);
        const uint32_t b = read(rb);
        switch (function) {
            case 0:
                write(ra, a + b);
                return true;
            case 1:
                write(ra, a - b);
                return true;
            case 2:
                write(ra, a & b);
                return true;
            case 3:
                write(ra, a | b);
                return true;
            case 4:
                write(ra, ~(a ^ b));
                return true;
            case 5:
                write(ra, b << 1);
                return true;
            case 6:
                // Shifts as signed, so that the sign stays: -4 becomes -2.
                write(ra, static_cast<uint32_t>(static_cast<int32_t>(b) >> 1));
                return true;
            default:
                return false;
        }
    }

    bool executeExtended(uint32_t word, std::size_t& next) {
        const uint32_t minor = (word >> 24) & 15;
        const uint32_t r = (word >> 20) & 15;
        const uint32_t field20 = word & 0xFFFFF;
        switch (minor) {
            case 0x0:
                time_ = std::max(time_, prefetchEnd_);
                return true;
            case 0x1:
                // Catches up with the end of the last play; taking the maximum keeps time from
                // running backwards when it is already over.
                time_ = std::max(time_, playEnd_);
                return true;
            case 0x2:
                // Counts the two low bits, so 3 means two channels; 0 still counts as one, which
                // keeps the division in playCycles defined.
                channels_ = std::max(1, std::popcount(word & 3));
                rate_ = static_cast<int32_t>((word >> 2) & 15);
                record(ExecutionEvent::configure, 0, word & 0xFFFFFF);
                return true;
            case 0x3:
            case 0x4:
            case 0x5: {
                const auto value = static_cast<int32_t>(read(r));
                // Minor 3 branches on zero, 4 on nonzero and 5 on a signed value above zero. Minor
                // 3 on register 0 is thus an unconditional jump. The target is an absolute word
                // index, which run checks before the next fetch.
                const bool taken = minor == 0x3 ? value == 0 : minor == 0x4 ? value != 0 : value > 0;
                time_ += branchCycles - 1;
                if (taken) {
                    next = field20;
                }
                return true;
            }
            case 0x6:
                store(field20, read(r));
                return true;
            case 0x7:
                // The trap reports whatever was last stored at the two trap addresses, so a
                // program must store both before it traps.
                record(ExecutionEvent::trap, load(SequencerAddresses::trapType), load(SequencerAddresses::trapAddress));
                return true;
            case 0x8:
                record(ExecutionEvent::interrupt, 0, 0);
                return true;
            default:
                return false;
        }
    }

    bool inWaveMemory(uint32_t address, uint32_t length) {
        // Added in 64 bits, because a large address plus a length could wrap around in 32 and pass
        // the check.
        if (static_cast<uint64_t>(address) + length <= SequencerAddresses::waveMemoryUnits) {
            return true;
        }
        fault_ = "wave memory " + std::to_string(address) + " + " + std::to_string(length) + " out of range";
        return false;
    }

    // Cuts the wave memory's segments at `address`, so that one begins there unless none covers it.
    void splitSegmentAt(uint32_t address) {
        auto after = waveMemory_.upper_bound(address);
        if (after == waveMemory_.begin()) {
            return;
        }
        const auto segment = std::prev(after);
        const uint32_t start = segment->first;
        // Copied before the segment is shortened, since the second half still needs the old end.
        // Cutting 0 to 100 with source 1000 at 40 leaves 0 to 40 from 1000 and 40 to 100 from
        // 1040.
        const Segment whole = segment->second;
        if (start == address || whole.end <= address) {
            return;
        }
        segment->second.end = address;
        waveMemory_[address] = {whole.end, whole.source + (address - start)};
    }

    bool prefetch(uint32_t source, uint32_t address, uint32_t length) {
        if (!inWaveMemory(address, length)) {
            return false;
        }
        if (length == 0) {
            return true;
        }
        const uint32_t end = address + length;
        // After cuts at both ends, each old segment lies wholly inside or outside the new range,
        // so the erase removes just what is overwritten. Filling 40 to 60 in a segment 0 to 100
        // keeps 0 to 40 and 60 to 100.
        splitSegmentAt(address);
        splitSegmentAt(end);
        waveMemory_.erase(waveMemory_.lower_bound(address), waveMemory_.lower_bound(end));
        waveMemory_[address] = {end, source};
        return true;
    }

    // Joins a span to the last one if it continues it in the image: 40 units from 1000, then 20
    // from 1040, become 60 from 1000. Unfilled memory has a negative source, and neighbouring
    // unfilled spans join as well.
    void appendPlayed(int64_t source, int64_t length) {
        PlayedSpan* last = played_.empty() ? nullptr : &played_.back();
        const bool continues =
            last && (source < 0 ? last->source < 0 : last->source >= 0 && last->source + last->length == source);
        if (continues) {
            last->length += length;
        } else {
            played_.push_back({source, length});
        }
    }

    // Translates a played range into image spans, with -1 for the gaps. If 10 to 20 holds source
    // 100, playing 20 units from 5 gives 5 unfilled, 10 from 100 and 5 unfilled.
    bool play(uint32_t address, uint32_t length) {
        if (!inWaveMemory(address, length)) {
            return false;
        }
        const uint32_t end = address + length;
        uint32_t at = address;
        auto segment = waveMemory_.upper_bound(address);
        // upper_bound finds the first segment that begins after the address; the one before it
        // counts only if it reaches past the address.
        if (segment != waveMemory_.begin() && std::prev(segment)->second.end > address) {
            --segment;
        }
        for (; at < end && segment != waveMemory_.end() && segment->first < end; ++segment) {
            if (segment->first > at) {
                appendPlayed(-1, segment->first - at);
                at = segment->first;
            }
            const uint32_t stop = std::min(end, segment->second.end);
            appendPlayed(segment->second.source + (at - segment->first), stop - at);
            at = stop;
        }
        if (at < end) {
            appendPlayed(-1, end - at);
        }
        return true;
    }

    void store(uint32_t address, uint32_t value) {
        stores_[address] = value;
        if (address == SequencerAddresses::waitCount) {
            // Writing the wait count starts the timer: a value of 100 stored at time 10 ends at
            // 114. The program runs on until it waits for the trigger.
            waitEnd_ = time_ + static_cast<int64_t>(value) + waitTimerOverhead;
        }
        record(ExecutionEvent::store, address, value);
    }

    // The wait timer's bit is the one trigger this model knows; any other wait is recorded and passes.
    void triggerWait(uint32_t mask, uint32_t pattern) {
        if (mask == SequencerAddresses::waitTriggerBit && pattern == SequencerAddresses::waitTriggerBit) {
            time_ = std::max(time_, waitEnd_);
            return;
        }
        record(ExecutionEvent::triggerWait, mask, pattern);
    }

    // Two units make a sample, shared among the channels; each step of rate_ adds the base
    // duration once more, and the shift rounds down. 96 units on one channel at rate 0 take 48 / 8
    // = 6 cycles, at rate 1 they take 12. The product is formed in 64 bits so that it cannot
    // overflow.
    int64_t playCycles(uint32_t length) const {
        const uint32_t perChannel = length / (2u * static_cast<uint32_t>(channels_));
        return static_cast<int64_t>((static_cast<uint64_t>(perChannel) * static_cast<uint64_t>(rate_ + 1)) >> 3);
    }

    const std::vector<uint32_t>& words_;
    const std::map<uint32_t, uint32_t>& space_;
    std::map<uint32_t, uint32_t> stores_;
    std::array<uint32_t, 16> registers_{};
    std::vector<ExecutionEvent> events_;
    // What the wave memory holds: segments by first unit, each filled from consecutive image positions.
    struct Segment {
        uint32_t end;
        int64_t source;
    };
    // Segments are never empty and never overlap; play relies on this when it walks them in order.
    std::map<uint32_t, Segment> waveMemory_;
    std::vector<PlayedSpan> played_;
    std::string fault_;
    std::size_t pc_ = 0;
    int64_t time_ = 0;
    int64_t waitEnd_ = 0;
    int64_t playEnd_ = 0;
    int64_t prefetchEnd_ = 0;
    int32_t channels_ = 1;
    int32_t rate_ = 0;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const PlayedSpan& span) {
    return out << "{" << span.source << ", " << span.length << "}";
}

std::string ExecutionEvent::toString() const {
    std::ostringstream text;
    // The value is printed as signed, so 0xFFFFFFFF shows as -1.
    text << kindName(kind) << " " << address << " " << static_cast<int32_t>(value) << " @" << time;
    return text.str();
}

SequencerExecutor::SequencerExecutor(std::vector<uint32_t> words) : words_(std::move(words)) {}

ExecutionResult SequencerExecutor::run(int64_t stepLimit) {
    // Each run starts on a new Machine, so registers, stores and wave memory do not carry over
    // from an earlier one.
    return Machine(words_, inputs_).run(stepLimit);
}

std::vector<ExecutionEvent> visibleEffects(const std::vector<ExecutionEvent>& events) {
    std::vector<ExecutionEvent> visible;
    for (ExecutionEvent event : events) {
        // Keeps traps and the stores below the trap type address, plus those to the DIO and the
        // ID. Stores that set up a trap drop out, as the trap event already carries their values.
        const bool shown = event.kind == ExecutionEvent::trap ||
                           (event.kind == ExecutionEvent::store &&
                            (event.address < SequencerAddresses::trapType || event.address == SequencerAddresses::dio ||
                             event.address == SequencerAddresses::id));
        if (shown) {
            // Cleared on the loop's own copy, so that runs with different timing compare equal.
            event.time = 0;
            visible.push_back(event);
        }
    }
    return visible;
}

}  // namespace kelvor::testing
