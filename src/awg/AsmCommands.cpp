/*
 * Builds the entries of the asm list, one method per instruction or flow node. An emitter checks
 * its registers, takes a fresh entry stamped with the current source line, fills the operand slots
 * and returns a list that the caller joins in program order. Immediates pass through a conversion
 * and range check, and a constant too wide for one instruction becomes several that work in the
 * destination register. Labels, runtime messages, value starts and flow nodes come back as single
 * entries instead. The current line must therefore be set before an emitter is called.
 */
#include "awg/AsmCommands.hpp"

#include "awg/CompilerOutput.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <bit>
#include <cmath>
#include <ostream>

namespace kelvor {
namespace {

// Immediates from -0x7FFFF to 0x7FFFE fit into one instruction.
constexpr int64_t smallestImmediate = -524287;
constexpr int64_t largestImmediate = 524286;
// A wide constant splits into its lower 12 and upper 20 bits: 0x12345678 gives 0x678 and 0x12345.
constexpr uint32_t lowerImmediateMask = 0xFFF;
constexpr int upperImmediateShift = 12;
// Also the regular result for -2147483648 and 2147483648, so it cannot serve callers as an error
// mark; only the warning tells the cases apart.
constexpr int32_t outOfRangeImmediate = INT32_MIN;

void printUntrackedWarning(const std::string& text) {
    compilerOutput() << "Not tracked Warning: " << text << "\n";
}

// The entries moved into their list: a braced list would copy each (its texts and arguments).
AsmList listOf(Asm&& entry) {
    AsmList list;
    list.push_back(std::move(entry));
    return list;
}

// The argument order is the program order; a split immediate relies on it, as its second
// instruction reads what the first wrote.
AsmList listOf(Asm&& first, Asm&& second) {
    AsmList list;
    list.reserve(2);
    list.push_back(std::move(first));
    list.push_back(std::move(second));
    return list;
}

// The default stands for xnor, so an opcode without an upper form would silently turn into one.
// Pass only the four immediate opcodes.
uint32_t upperHalfOpcode(uint32_t opcode) {
    switch (opcode) {
        case OP_ADDI:
            return OP_ADDIU;
        case OP_ANDI:
            return OP_ANDIU;
        case OP_ORI:
            return OP_ORIU;
        default:
            return OP_XNORIU;
    }
}

// Only -1, the mark for no register, is refused; register 0 passes. The name goes into the
// message, so callers give the instruction as the user should read it.
void requireRegister(int32_t reg, const std::string& name) {
    if (reg == -1) {
        throw ResourcesException(formatMessage(3, name));
    }
}

}  // namespace

int32_t countSetBits(uint32_t word) {
    return std::popcount(word);
}

// The warning callback is set from the start, so toInt can call it without a check. The wavetable
// is used by playNode alone, which needs it to be non-null.
AsmCommands::AsmCommands(std::shared_ptr<Wavetable> wavetable)
    : warningCallback_(printUntrackedWarning), wavetable_(std::move(wavetable)) {}

// Accepts the signed and the unsigned 32-bit range and keeps the bit pattern. Fractions round
// down, so -1.5 becomes -2.
int32_t AsmCommands::toInt(double value) const {
    const double floored = std::floor(value);
    if (floored < 0 && floored >= -2147483648.0) {
        return static_cast<int32_t>(floored);
    }
    // Values from 2^31 on wrap to negative through the unsigned cast: 4294967295 becomes -1, the
    // same 32 bits.
    if (floored >= 0 && floored <= 4294967295.0) {
        return static_cast<int32_t>(static_cast<uint32_t>(floored));
    }
    // Reached by values outside both ranges and by NaN, which fails every comparison. Compilation
    // goes on with the substitute value.
    warningCallback_(formatMessage(180));
    return outOfRangeImmediate;
}

// Each call draws a new id from the process-wide counter. The format is derived from the opcode
// here, so an emitter that changes the opcode later would have to set both.
Asm AsmCommands::instruction(uint32_t opcode) const {
    Asm entry(lineNr_);
    entry.command.opcode = static_cast<AsmOpcode>(opcode);
    entry.command.format = opcodeFormat(entry.command.opcode);
    return entry;
}

// The destination goes into regB, the slot that is read and written: its old value is the first
// operand and is lost afterwards.
AsmList AsmCommands::registerCommand(uint32_t opcode, int32_t dest, int32_t src) const {
    const std::string mnemonic = opcodeToString(static_cast<AsmOpcode>(opcode));
    requireRegister(dest, mnemonic);
    requireRegister(src, mnemonic);
    Asm entry = instruction(opcode);
    entry.command.regB = dest;
    entry.command.regC = src;
    return listOf(std::move(entry));
}

// Here the destination sits in regA, which is written only, so the source survives unless both are
// the same register. Registers are not checked; the callers have done so.
Asm AsmCommands::singleImmediateCommand(uint32_t opcode, int32_t dest, int32_t src, double value) const {
    Asm entry = instruction(opcode);
    entry.command.regA = dest;
    entry.command.regC = src;
    entry.command.args = {toInt(value)};
    return entry;
}

// Emits one instruction when the value fits, otherwise a pair, or the sequence of andWideConstant
// for an "and". A value outside 32 bits warns in toInt and then takes the wide path as 0x80000000.
AsmList AsmCommands::immediateCommand(uint32_t opcode, int32_t dest, int32_t src, double value) const {
    const std::string mnemonic = opcodeToString(static_cast<AsmOpcode>(opcode));
    requireRegister(dest, mnemonic);
    requireRegister(src, mnemonic);
    const int32_t immediate = toInt(value);
    const double truncated = std::trunc(value);
    // Tested on the double, not on the converted integer: 4294967295 converts to -1, which would
    // look small, yet it must count as wide here.
    const bool fits = truncated >= static_cast<double>(smallestImmediate) &&
                      truncated <= static_cast<double>(largestImmediate);
    Asm lower = instruction(opcode);
    lower.command.regA = dest;
    lower.command.regC = src;
    if (fits) {
        lower.command.args = {immediate};
        return listOf(std::move(lower));
    }
    const auto bits = static_cast<uint32_t>(immediate);
    if (opcode == OP_ANDI) {
        return andWideConstant(dest, src, bits);
    }
    // For an addi of 0x12345678 the first instruction adds 0x678 to the source. For xnori the
    // argument is ~0x678, or -1657, which makes the first step a plain xor with 0x678.
    const uint32_t lowerBits = bits & lowerImmediateMask;
    // xnor complements at each step: a lower half given complemented makes the pair one xnor with the whole.
    lower.command.args = {opcode == OP_XNORI ? static_cast<int32_t>(~lowerBits) : static_cast<int32_t>(lowerBits)};
    // Reads and writes the destination, since the first half's result is already there. With
    // 0x12345678 the argument is 0x12345.
    Asm upper = singleImmediateCommand(upperHalfOpcode(opcode), dest, dest, bits >> upperImmediateShift);
    return listOf(std::move(lower), std::move(upper));
}

// "andiu" clears the lower twelve bits, so an "and" splits only for a constant without them. Any other
// one is taken through the complements: x & c is ~(~x | ~c), and "or" splits soundly. A constant from 2^31
// on may still be a small negative immediate.
AsmList AsmCommands::andWideConstant(int32_t dest, int32_t src, uint32_t bits) const {
    // Undoes the unsigned view: 0xFFFFFFFF is -1 here and needs a single "andi", although
    // immediateCommand saw it as too large.
    const auto signedBits = static_cast<int32_t>(bits);
    if (signedBits >= smallestImmediate && signedBits <= largestImmediate) {
        return listOf(singleImmediateCommand(OP_ANDI, dest, src, signedBits));
    }
    // 0x12345000, for example, becomes one "andiu" with 0x12345.
    if ((bits & lowerImmediateMask) == 0) {
        return listOf(singleImmediateCommand(OP_ANDIU, dest, src, bits >> upperImmediateShift));
    }
    // An xnor with 0 is a complement, so the destination now holds ~x. Later steps read only the
    // destination, which lets source and destination be the same register.
    AsmList entries = listOf(singleImmediateCommand(OP_XNORI, dest, src, 0));
    // For c = 0x12345678 this ors in ~c = 0xEDCBA987 as 0x987 and 0xEDCBA. The immediate range
    // maps onto itself under complement, so ~c is wide whenever c is: the "or" always splits and
    // the whole sequence takes four instructions.
    for (Asm& entry : immediateCommand(OP_ORI, dest, dest, static_cast<int32_t>(~bits))) {
        entries.push_back(std::move(entry));
    }
    entries.push_back(singleImmediateCommand(OP_XNORI, dest, dest, 0));
    return entries;
}

AsmList AsmCommands::ADDR(int32_t dest, int32_t src) const {
    return registerCommand(OP_ADDR, dest, src);
}
AsmList AsmCommands::SUBR(int32_t dest, int32_t src) const {
    return registerCommand(OP_SUBR, dest, src);
}
AsmList AsmCommands::ANDR(int32_t dest, int32_t src) const {
    return registerCommand(OP_ANDR, dest, src);
}
AsmList AsmCommands::ORR(int32_t dest, int32_t src) const {
    return registerCommand(OP_ORR, dest, src);
}
AsmList AsmCommands::SSL(int32_t dest, int32_t src) const {
    return registerCommand(OP_SSL, dest, src);
}
AsmList AsmCommands::SSR(int32_t dest, int32_t src) const {
    return registerCommand(OP_SSR, dest, src);
}

AsmList AsmCommands::ADDI(int32_t dest, int32_t src, double value) const {
    return immediateCommand(OP_ADDI, dest, src, value);
}
AsmList AsmCommands::ADDI(int32_t dest, int32_t src, Value value) const {
    return immediateCommand(OP_ADDI, dest, src, value.toDouble());
}
AsmList AsmCommands::ANDI(int32_t dest, int32_t src, double value) const {
    return immediateCommand(OP_ANDI, dest, src, value);
}
AsmList AsmCommands::ANDI(int32_t dest, int32_t src, Value value) const {
    return immediateCommand(OP_ANDI, dest, src, value.toDouble());
}
AsmList AsmCommands::ORI(int32_t dest, int32_t src, double value) const {
    return immediateCommand(OP_ORI, dest, src, value);
}
AsmList AsmCommands::ORI(int32_t dest, int32_t src, Value value) const {
    return immediateCommand(OP_ORI, dest, src, value.toDouble());
}
AsmList AsmCommands::XNORI(int32_t dest, int32_t src, double value) const {
    return immediateCommand(OP_XNORI, dest, src, value);
}

AsmList AsmCommands::END() const {
    return listOf(instruction(OP_END));
}
AsmList AsmCommands::NOP() const {
    return listOf(instruction(OP_NOP));
}
// A count of zero or less gives an empty list.
AsmList AsmCommands::NOPs(int32_t count) const {
    AsmList entries;
    for (int32_t i = 0; i < count; ++i) {
        entries.push_back(instruction(OP_NOP));
    }
    return entries;
}
AsmList AsmCommands::TRAP() const {
    return listOf(instruction(OP_TRAP));
}
AsmList AsmCommands::WPRF() const {
    return listOf(instruction(OP_WPRF));
}
AsmList AsmCommands::WWVF() const {
    return listOf(instruction(OP_WWVF));
}

// The first register takes the slot that counts as read and written, the second the one only read.
// The value goes in as given, without the range check of the immediate emitters.
AsmList AsmCommands::PRF(int32_t a, int32_t b, int32_t value) const {
    requireRegister(a, "PRF");
    requireRegister(b, "PRF");
    Asm entry = instruction(OP_PRF);
    entry.command.regB = a;
    entry.command.regC = b;
    entry.command.args = {value};
    return listOf(std::move(entry));
}

AsmList AsmCommands::WVF(int32_t reg, int32_t value) const {
    requireRegister(reg, "WVF");
    Asm entry = instruction(OP_WVF);
    entry.command.regB = reg;
    // Register 0, not -1: the zero register is a real operand and appears in the listing, so
    // register 5 with value 16 prints as "R5, R0, 16".
    entry.command.regC = 0;
    entry.command.args = {value};
    return listOf(std::move(entry));
}

AsmList AsmCommands::WVFI(int32_t reg, int32_t value) const {
    requireRegister(reg, "WVFI");
    Asm entry = instruction(OP_WVFI);
    entry.command.regB = reg;
    entry.command.regC = 0;
    entry.command.args = {value};
    return listOf(std::move(entry));
}

AsmList AsmCommands::WTRIG(int32_t a, int32_t b) const {
    requireRegister(a, "WTRIG");
    requireRegister(b, "WTRIG");
    Asm entry = instruction(OP_WTRIG);
    entry.command.regB = a;
    entry.command.regC = b;
    return listOf(std::move(entry));
}

AsmList AsmCommands::LDIO(int32_t reg) const {
    // Checked here although LUSER checks again, so that the message names LDIO.
    requireRegister(reg, "LDIO");
    return LUSER(reg, dioRegister);
}

AsmList AsmCommands::LTRIG(int32_t reg) const {
    requireRegister(reg, "LTRIG");
    return LUSER(reg, triggerRegister);
}

AsmList AsmCommands::LUSER(int32_t reg, int32_t address) const {
    requireRegister(reg, "LUSER");
    Asm entry = instruction(OP_LD);
    entry.command.regA = reg;
    entry.command.args = {address};
    return listOf(std::move(entry));
}

// A store reads its register, hence regC where the load uses regA. The name is passed in because
// all callers share one opcode, which could not tell them apart in a message.
AsmList AsmCommands::store(int32_t reg, int32_t address, const char* name) const {
    requireRegister(reg, name);
    Asm entry = instruction(OP_ST);
    entry.command.regC = reg;
    entry.command.args = {address};
    return listOf(std::move(entry));
}

AsmList AsmCommands::SDIO(int32_t reg) const {
    return store(reg, dioRegister, "SDIO");
}
AsmList AsmCommands::SDI(int32_t reg) const {
    return store(reg, idRegister, "SDI");
}
AsmList AsmCommands::STRIG(int32_t reg) const {
    return store(reg, triggerRegister, "STRIG");
}
AsmList AsmCommands::SUSER(int32_t reg, int32_t address) const {
    return store(reg, address, "SUSER");
}

// The target is kept as text and no label is looked up here, so a branch may be built before its
// label. Register 0 is accepted: BRZ on it is the unconditional jump.
AsmList AsmCommands::branch(uint32_t opcode, int32_t reg, const std::string& target, bool flag,
                            const char* name) const {
    requireRegister(reg, name);
    Asm entry = instruction(opcode);
    entry.command.regC = reg;
    entry.command.text = target;
    entry.flag = flag;
    return listOf(std::move(entry));
}

AsmList AsmCommands::BRZ(int32_t reg, const std::string& target, bool flag) const {
    return branch(OP_BRZ, reg, target, flag, "BRZ");
}
AsmList AsmCommands::BRNZ(int32_t reg, const std::string& target, bool flag) const {
    return branch(OP_BRNZ, reg, target, flag, "BRNZ");
}
AsmList AsmCommands::BRGZ(int32_t reg, const std::string& target, bool flag) const {
    // The message names it with two letters swapped, as users know it.
    return branch(OP_BRGZ, reg, target, flag, "BGRZ");
}

AsmList AsmCommands::CWVF(int32_t channelMask, int32_t rate, int32_t playMask, bool noRate, bool aux) const {
    // Nothing masks the values: one wider than its field spills into the bits above, so callers
    // must keep each in range. The unsigned cast keeps the shift defined for negative values.
    const auto field = [](int32_t value, CwvfField index) {
        return static_cast<uint32_t>(value) << cwvfFieldShift[static_cast<std::size_t>(index)];
    };
    // Overlapping fields add rather than combine.
    const uint32_t word = field(channelMask, CWVF_CHANNEL_MASK) + field(rate, CWVF_RATE) +
                          field(playMask, CWVF_PLAY_MASK) + field(aux ? channelMask : 0, CWVF_AUX_CHANNEL_MASK) +
                          field(noRate ? 1 : 0, CWVF_NO_RATE);
    Asm entry = instruction(OP_CWVF);
    entry.command.args = {static_cast<int32_t>(word)};
    return listOf(std::move(entry));
}

Asm AsmCommands::label(const std::string& name) const {
    Asm entry(0);
    entry.command.opcode = OP_LABEL;
    // The listing prints a label's text as it stands, so the colon must be in it: "loop" and
    // "loop:" both give "loop:".
    entry.command.text = name.ends_with(":") ? name : name + ":";
    return entry;
}

Asm AsmCommands::runtimeMessage(const std::string& message, bool isError) const {
    // Stamped with the current line, so that the message reports where it was written.
    Asm entry(lineNr_);
    entry.command.opcode = OP_RUNTIME_MESSAGE;
    // The first character carries the severity and the message starts at the second: an error
    // "abc" is stored as "eabc".
    entry.command.text = (isError ? "e" : "i") + message;
    return entry;
}

// The entry has no instruction, so isRemovedEntry holds for it too. A pass that drops entries by
// that test alone would lose the marker; startsValue tells them apart.
Asm AsmCommands::valueStart(int32_t reg) const {
    Asm entry(lineNr_);
    entry.startsValue = true;
    entry.command.args = {reg};
    return entry;
}

// Gives the entry a new node together with the scope current at this point. Like a value start it
// has no instruction, and only its node sets it apart from a removed entry.
Asm AsmCommands::nodeEntry(const std::shared_ptr<Resources>& resources, int32_t nodeType) const {
    Asm entry(lineNr_);
    entry.setNode(std::make_shared<Node>(nodeType), resources);
    // Ties the node back to its entry. Copies of the entry keep both the id and the shared node,
    // so the link survives joining lists.
    entry.node()->asmId = entry.id;
    return entry;
}

Asm AsmCommands::loadNode(const std::shared_ptr<Resources>& resources) const {
    return nodeEntry(resources, Node::LOAD);
}
Asm AsmCommands::branchNode(const std::shared_ptr<Resources>& resources) const {
    return nodeEntry(resources, Node::BRANCH);
}
Asm AsmCommands::loopNode(const std::shared_ptr<Resources>& resources) const {
    return nodeEntry(resources, Node::LOOP);
}

Asm AsmCommands::setVarNode(const std::shared_ptr<Resources>& resources, int32_t reg) const {
    Asm entry = nodeEntry(resources, Node::SETVAR);
    // The variable's register travels in the same field that a play node uses for its index
    // register.
    entry.node()->indexRegister = reg;
    return entry;
}

Asm AsmCommands::rateNode(const std::shared_ptr<Resources>& resources, int32_t rate) const {
    Asm entry = nodeEntry(resources, Node::RATE);
    entry.node()->rate = rate;
    return entry;
}

Asm AsmCommands::playNode(const std::shared_ptr<Resources>& resources, const std::string& name, int32_t channelMask,
                          bool now, int32_t playRate, int32_t playMask, bool aux, int32_t indexRegister,
                          int32_t length) const {
    // A name that starts with a quote is taken to end with one, and both are cut off for the
    // lookup. A lone quote character is looked up unchanged. Messages show the name as it was
    // passed.
    const std::string lookup = name.starts_with('"') && name.size() >= 2 ? name.substr(1, name.size() - 2) : name;
    const auto waveform = wavetable_->getWaveform(lookup);
    if (!waveform) {
        throw WavetableException(formatMessage(205, name));
    }
    Asm entry = nodeEntry(resources, Node::PLAY);
    Node& node = *entry.node();
    node.channelMask = channelMask;
    node.now = now;
    node.playRate = playRate;
    node.playMask = playMask;
    node.aux = aux;
    node.indexRegister = indexRegister;
    node.length = length;
    node.waveform = waveform;
    // One channel per set bit: mask 5 (binary 101) selects two, so the waveform must have two. Raw
    // waveforms are exempt from the comparison.
    const int32_t channels = countSetBits(static_cast<uint32_t>(channelMask));
    if (channels != waveform->channels && waveform->type != Waveform::eRAW) {
        throw WavetableException(formatMessage(213, name, channels, waveform->channels));
    }
    // Set only after the checks, so a rejected play does not mark its waveform as used.
    waveform->used = true;
    return entry;
}

// Takes both lists by value: a caller that moves them in avoids copying the entries.
AsmList concatAsmLists(AsmList first, AsmList second) {
    appendEntries(first, std::move(second));
    return first;
}

}  // namespace kelvor
