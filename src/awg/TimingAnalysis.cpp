/*
 * Estimates the cycles between the elements of a code graph by simulating the instruction list.
 * For each entry, simulate updates registers and timers and returns a delay, nextIndex picks the
 * next entry, and run hands the sum to the graph when an entry belongs to another element. A
 * branch on an unknown register is followed both ways, first by a recursive run, then by the
 * caller with the simulated state restored. Branch budgets and a common step limit bound the walk.
 * The target's register numbers and field shifts must be set beforehand.
 */
#include "awg/TimingAnalysis.hpp"

#include "awg/ErrorMessages.hpp"
#include "awg/Opcodes.hpp"
#include "awg/PredefinedConstants.hpp"
#include "awg/TargetParameters.hpp"

#include <algorithm>
#include <bit>
#include <iostream>

namespace kelvor {
namespace {

Delay exactDelay(int64_t cycles) {
    return {cycles, 0, Delay::exact, 0};
}

bool isBranch(AsmOpcode opcode) {
    return opcode == static_cast<AsmOpcode>(OP_BRZ) || opcode == static_cast<AsmOpcode>(OP_BRNZ) ||
           opcode == static_cast<AsmOpcode>(OP_BRGZ);
}

int32_t immediate(const Asm& entry) {
    return entry.command.args.empty() ? 0 : entry.command.args.front();
}

// Wrap-around arithmetic on 32-bit registers.
int32_t wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Takes bits from (inclusive) to to (exclusive): word 23 (binary 10111) with 2 and 6 gives 23 >> 2
// = 5, and 5 & 15 = 5.
int32_t bitField(int32_t word, int32_t from, int32_t to) {
    return (word >> from) & ((1 << (to - from)) - 1);
}

}  // namespace

// Adds two delays and settles the kind of the sum. Only a range uses max; the other kinds keep
// their figure in min.
Delay operator+(const Delay& a, const Delay& b) {
    if (a.kind == b.kind) {
        return {a.min + b.min, a.max + b.max, a.kind, 0};
    }
    const auto either = [&](int32_t first, int32_t second) {
        return (a.kind == first && b.kind == second) || (a.kind == second && b.kind == first);
    };
    // Valid only after either has matched, since it returns b without checking its kind.
    const auto ofKind = [&](int32_t kind) -> const Delay& { return a.kind == kind ? a : b; };
    if (either(Delay::exact, Delay::range)) {
        const Delay& range = ofKind(Delay::range);
        const Delay& exact = ofKind(Delay::exact);
        return {range.min + exact.min, range.max + exact.min, Delay::range, 0};
    }
    if (either(Delay::exact, Delay::approx) || either(Delay::exact, Delay::atLeast)) {
        return {a.min + b.min, 0, a.kind == Delay::exact ? b.kind : a.kind, 0};
    }
    if (either(Delay::range, Delay::atLeast)) {
        const Delay& range = ofKind(Delay::range);
        return {range.min + ofKind(Delay::atLeast).min, range.max + ofKind(Delay::atLeast).min, Delay::range, 0};
    }
    if (either(Delay::approx, Delay::atLeast)) {
        return {a.min + b.min, 0, Delay::approx, 0};
    }
    if (either(Delay::approx, Delay::range)) {
        const Delay& range = ofKind(Delay::range);
        // The range is reduced to its middle by integer division: 10 plus a range of 4 to 7 gives
        // 10 + 11 / 2 = 15.
        return {ofKind(Delay::approx).min + (range.min + range.max) / 2, 0, Delay::approx, 0};
    }
    std::cout << "Delay + Delay: unexptected combination\n";
    return exactDelay(0);
}

TimingAnalysis::TimingAnalysis(const AsmList& asmList, CodeGraph& graph)
    : branchBudget_(asmList.size(), branchBudgetPerEntry), asmList_(asmList), graph_(graph) {
    // Register numbers run from 0 to registerCount inclusive, hence the extra slot. Registers
    // start unknown except 0, which starts as a known zero.
    state_.registers.assign(registerCount + 1, {-1, true});
    state_.registers[0] = {0, false};
    for (std::size_t position = 0; position < asmList.size(); ++position) {
        if (asmList[position].command.opcode == OP_LABEL) {
            labels_.emplace(asmList[position].command.text.str(), position);
        }
    }
}

// Follows one path until it leaves the list, addDelay returns false or the step limit throws. The
// accumulated delay counts from element; a negative element selects the graph's first one.
void TimingAnalysis::run(std::size_t start, Delay delay, int32_t element) {
    std::size_t position = start;
    Delay accumulated = delay;
    if (element < 0) {
        element = graph_.elements().empty() ? 0 : graph_.elements().front().id;
    }
    while (position < asmList_.size()) {
        const Asm& entry = asmList_[position];
        if (entry.elementId > 0 && entry.elementId != element && entry.command.opcode != OP_NO_INSTRUCTION) {
            if (!graph_.addDelay(element, entry.elementId, accumulated)) {
                return;
            }
            accumulated = exactDelay(0);
            element = entry.elementId;
        }
        const AsmOpcode opcode = entry.command.opcode;
        if (opcode == static_cast<AsmOpcode>(OP_WVF) || opcode == static_cast<AsmOpcode>(OP_WVFI)) {
            playedElements_.push_back(entry.elementId);
        }
        const Delay step = simulate(entry);
        const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(step.min));
        // Timers are reduced after simulate, so one it has just set already loses that
        // instruction's cycles. They may fall below zero, and simulate clamps them with max when
        // it reads them.
        for (int32_t* timer : {&state_.prefetchTimer, &state_.playTimer, &state_.waitTimer}) {
            *timer = wrap(static_cast<int64_t>(*timer) - elapsed);
        }
        accumulated = accumulated + step;
        position = nextIndex(position, entry, accumulated, element);
        // Recursive runs share steps_, so the limit covers all paths together. It also stops loops
        // that the branch budget leaves alone because their element has played a wave.
        if (++steps_ >= stepLimit) {
            throw TimingAnalysisException("Ops! Sorry, your simulation didn't reach an end");
        }
    }
}

TimingAnalysis::RegisterValue& TimingAnalysis::reg(const Asm& entry, int32_t index) {
    if (index < 0 || index > registerCount) {
        throw TimingAnalysisException(entry.command.toString());
    }
    return state_.registers[static_cast<std::size_t>(index)];
}

// Applies one instruction to the simulated state and returns its delay. Calls to reg whose result
// is dropped only check the register number, which throws when out of range.
Delay TimingAnalysis::simulate(const Asm& entry) {
    const AsmCommand& command = entry.command;
    const int64_t base = opcodeCycles(command.opcode);
    const int32_t imm = immediate(entry);
    const auto immediateWrite = [&](int64_t value) {
        // Copied, not referenced, because regA and regC may name the same register. The result is
        // calculated even from an unknown source, and the unknown mark goes with it.
        const RegisterValue source = reg(entry, command.regC);
        reg(entry, command.regA) = {wrap(value), source.unknown};
    };
    const auto shiftWrite = [&](int64_t value) {
        const RegisterValue source = reg(entry, command.regC);
        reg(entry, command.regB) = {wrap(value), source.unknown};
    };
    const auto registerWrite = [&](auto operation) {
        const RegisterValue source = reg(entry, command.regC);
        RegisterValue& target = reg(entry, command.regB);
        // The target is an operand too, so the result is unknown if either register was.
        target = {wrap(operation(target.value, source.value)), target.unknown || source.unknown};
    };
    switch (static_cast<uint32_t>(command.opcode)) {
        case OP_PRF:
            reg(entry, command.regB);
            reg(entry, command.regC);
            state_.prefetchTimer = imm / 16;
            return exactDelay(base);
        case OP_WVF:
        case OP_WVFI: {
            reg(entry, command.regB);
            // Read before playTimer is replaced: OP_WVF waits for the wave still playing, OP_WVFI
            // does not.
            const int64_t extra = command.opcode == static_cast<AsmOpcode>(OP_WVF) ? std::max(state_.playTimer, 0) : 0;
            const uint32_t perChannel = static_cast<uint32_t>(imm) / (2u * static_cast<uint32_t>(state_.channels));
            // With immediate 256, 2 channels and rate 0: 256 / 4 = 64, and 64 * 1 >> 3 = 8 cycles.
            // Rate 1 doubles it to 16.
            state_.playTimer = static_cast<int32_t>((perChannel * static_cast<uint32_t>(state_.rate + 1)) >> 3);
            return exactDelay(base + extra);
        }
        case OP_ADDI:
            immediateWrite(static_cast<int64_t>(reg(entry, command.regC).value) + imm);
            return exactDelay(base);
        case OP_ADDIU:
            // The immediate counts in steps of 4096, so 3 adds 12288; unsigned arithmetic lets the
            // sum wrap.
            immediateWrite(static_cast<int32_t>(static_cast<uint32_t>(reg(entry, command.regC).value) +
                                                static_cast<uint32_t>(imm) * 4096u));
            return exactDelay(base);
        case OP_ADDR:
            registerWrite([](int64_t b, int64_t c) { return b + c; });
            return exactDelay(base);
        case OP_SUBR:
            registerWrite([](int64_t b, int64_t c) { return b - c; });
            return exactDelay(base);
        case OP_ANDR:
            registerWrite([](int64_t b, int64_t c) { return b & c; });
            return exactDelay(base);
        case OP_ORR:
            registerWrite([](int64_t b, int64_t c) { return b | c; });
            return exactDelay(base);
        case OP_XNORR:
            registerWrite([](int64_t b, int64_t c) { return b ^ c; });
            return exactDelay(base);
        // A shift replaces its destination, so only the source's knowledge carries over.
        case OP_SSL:
            shiftWrite(static_cast<int64_t>(reg(entry, command.regC).value) * 2);
            return exactDelay(base);
        case OP_SSR:
            shiftWrite(reg(entry, command.regC).value >> 1);
            return exactDelay(base);
        case OP_ANDI:
            immediateWrite(reg(entry, command.regC).value & imm);
            return exactDelay(base);
        case OP_ANDIU:
            immediateWrite(reg(entry, command.regC).value & static_cast<int32_t>(static_cast<uint32_t>(imm) << 12));
            return exactDelay(base);
        case OP_ORI:
            immediateWrite(reg(entry, command.regC).value | imm);
            return exactDelay(base);
        case OP_ORIU:
            immediateWrite(reg(entry, command.regC).value | static_cast<int32_t>(static_cast<uint32_t>(imm) << 12));
            return exactDelay(base);
        case OP_XNORI:
            immediateWrite(reg(entry, command.regC).value ^ imm);
            return exactDelay(base);
        case OP_XNORIU:
            immediateWrite(reg(entry, command.regC).value ^ static_cast<int32_t>(static_cast<uint32_t>(imm) << 12));
            return exactDelay(base);
        case OP_LD:
            // Loaded data is not simulated, so the register becomes unknown and a later branch on
            // it is followed both ways.
            reg(entry, command.regA) = {0, true};
            return exactDelay(base);
        case OP_WTRIG: {
            const RegisterValue mask = reg(entry, command.regC);
            const RegisterValue pattern = reg(entry, command.regB);
            const auto waitTrigger = static_cast<int32_t>(findPredefinedConstant("AWG_WAIT_TRIGGER")->value);
            // The wait has a known end only if both registers hold the wait-trigger constant and
            // the stored count was known; it then lasts for what is left of waitTimer. Other waits
            // give base as a lower bound.
            if (mask.value != waitTrigger || pattern.value != waitTrigger || state_.waitUnknown) {
                return {base, 0, Delay::atLeast, 0};
            }
            const int64_t extra = std::max(state_.waitTimer, 0);
            state_.waitTimer = 0;
            return exactDelay(base + extra);
        }
        case OP_WPRF:
            return {base + std::max(state_.prefetchTimer, 0), 0, Delay::approx, 0};
        case OP_WWVF:
            return exactDelay(base + std::max(state_.playTimer, 0));
        case OP_CWVF:
            // With shifts 0, 2 and 6, immediate 7 has channel mask 3, so 2 channels, and rate 1.
            state_.channels = std::popcount(static_cast<uint32_t>(
                bitField(imm, cwvfFieldShift[CWVF_CHANNEL_MASK], cwvfFieldShift[CWVF_RATE])));
            state_.rate = bitField(imm, cwvfFieldShift[CWVF_RATE], cwvfFieldShift[CWVF_PLAY_MASK]);
            return exactDelay(base);
        case OP_BRZ:
        case OP_BRNZ:
        case OP_BRGZ:
            reg(entry, command.regC);
            return exactDelay(base);
        case OP_ST:
            // Storing to the wait counter starts waitTimer: a count of 100 gives 104. An unknown
            // count turns later trigger waits into lower bounds.
            if (imm == userRegister[WAIT_COUNT_REG]) {
                const RegisterValue count = reg(entry, command.regC);
                state_.waitUnknown = count.unknown;
                state_.waitTimer = wrap(static_cast<int64_t>(count.value) + 4);
            } else {
                reg(entry, command.regC);
            }
            return exactDelay(base);
        default:
            return exactDelay(base);
    }
}

bool TimingAnalysis::hasPlayed(int32_t element) const {
    return std::find(playedElements_.begin(), playedElements_.end(), element) != playedElements_.end();
}

// Goes by the label name: while the branch's element has played nothing, a target containing
// "true" counts as undecidable, and so does one containing "end" if the tested register is not 0.
bool TimingAnalysis::isUndecidableBranch(const Asm& entry) const {
    const std::string_view target = entry.command.text;
    return !hasPlayed(entry.elementId) &&
           (target.find("true") != std::string_view::npos ||
            (target.find("end") != std::string_view::npos && entry.command.regC != 0));
}

std::size_t TimingAnalysis::nextIndex(std::size_t position, const Asm& entry, const Delay& accumulated,
                                      int32_t element) {
    // A spent budget ends the path, since an index past the list stops the loop in run. Only
    // branches whose element has not played use it up, so loops that play continue on their
    // register values.
    if (branchBudget_[position] < 1) {
        return asmList_.size();
    }
    const AsmCommand& command = entry.command;
    if (!isBranch(command.opcode)) {
        return position + 1;
    }
    if (!hasPlayed(entry.elementId)) {
        --branchBudget_[position];
    }
    if (command.opcode == static_cast<AsmOpcode>(OP_BRZ) && command.regC == 0) {
        return findLabel(command.text.str());
    }
    RegisterValue& tested = reg(entry, command.regC);
    // Marked before the state is saved, so both paths go on with the register unknown.
    tested.unknown = tested.unknown || isUndecidableBranch(entry);
    if (tested.unknown) {
        // Only state_ is restored afterwards; playedElements_, the branch budgets and steps_ keep
        // what the fall-through path did.
        const SimulationState saved = state_;
        run(position + 1, accumulated, element);
        state_ = saved;
        return findLabel(command.text.str());
    }
    bool jump = false;
    switch (static_cast<uint32_t>(command.opcode)) {
        case OP_BRZ:
            jump = tested.value == 0;
            break;
        case OP_BRNZ:
            jump = tested.value != 0;
            break;
        default:
            jump = tested.value >= 0;
            break;
    }
    return jump ? findLabel(command.text.str()) : position + 1;
}

std::size_t TimingAnalysis::findLabel(const std::string& name) const {
    // Label entries are stored with a trailing colon that branch targets lack, so "loop" is looked
    // up as "loop:".
    if (const auto found = labels_.find(name + ":"); found != labels_.end()) {
        return found->second;
    }
    throw TimingAnalysisException(formatMessage(90, name));
}

}  // namespace kelvor
