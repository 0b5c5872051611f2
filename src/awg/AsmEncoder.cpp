/*
 * Builds an instruction's 32-bit word by adding the operand fields to its opcode. The opcode's
 * format decides how many operands are wanted and where they go, and the extended format is split
 * further by opcode. Operands are checked as they are read; a wrong one is reported and counts as
 * 0, so encoding carries on and the caller has to watch the report callback, not the word. Labels
 * are looked up here, so the table has to hold all definitions first, or a jump forward is
 * reported as unknown.
 */
#include "awg/AsmEncoder.hpp"

#include "awg/Opcodes.hpp"

namespace kelvor::detail {
namespace {

constexpr uint32_t generalRegisterCount = 16;
constexpr uint32_t userRegisterCount = 512;
// Register A sits in bits 24 to 27, register B in bits 20 to 23 and the immediate in bits 0 to 19,
// so R1, R2, 5 adds 0x01200005 to the opcode. Branches and ST have one register and keep it in
// bits 20 to 23.
constexpr int registerAShift = 24;
constexpr int branchRegisterShift = 20;
constexpr int registerBShift = 20;
constexpr int immediateBits = 20;
constexpr int cwvfImmediateBits = 24;

// Turns operands into unshifted field values. It keeps references only, so the label table and the
// callback must outlive it.
class OperandReader {
public:
    OperandReader(const AsmLabelTable& labels, const std::function<void(const std::string&)>& report)
        : labels_(labels), report_(report) {}

    uint32_t registerNumber(const AsmOperand& operand) const {
        if (operand.kind != AsmOperand::Register) {
            report_("Wrong argument type, expected register");
            return 0;
        }
        // Tested on the 64-bit value, before the cast could wrap register 4294967296 to 0.
        if (operand.value < 0 || operand.value >= generalRegisterCount) {
            report_("Register does not exist");
            return 0;
        }
        return static_cast<uint32_t>(operand.value);
    }

    uint32_t value(const AsmOperand& operand, int bits) const {
        // The shift needs bits below 32. For 20 bits the mask is 0xFFFFF: 1048575 is the largest
        // number taken, 1048576 is reported, and -1 becomes 0xFFFFF.
        const uint32_t mask = (1u << bits) - 1;
        switch (operand.kind) {
            case AsmOperand::Number:
                // Negative numbers are written as their two's complement in the field.
                if (operand.value > static_cast<int64_t>(mask) || operand.value < INT32_MIN) {
                    report_("Value out of range");
                    return 0;
                }
                return static_cast<uint32_t>(operand.value) & mask;
            case AsmOperand::LabelReference:
                // Two steps: the operand's index gives the name the instruction wrote, and the
                // name gives the label with its address.
                if (const AsmLabel* label = labels_.find(labels_.reference(static_cast<int32_t>(operand.value)))) {
                    return static_cast<uint32_t>(label->address) & mask;
                }
                report_("Calling unknown label");
                return 0;
            case AsmOperand::Register:
                break;
        }
        report_("Wrong argument type, expected value");
        return 0;
    }

private:
    const AsmLabelTable& labels_;
    const std::function<void(const std::string&)>& report_;
};

// A range test, so it depends on the numeric order of the opcodes: one numbered between these two
// is treated as taking registers only.
bool isRegisterPairOnly(uint32_t opcode) {
    return opcode >= OP_ADDR && opcode <= OP_XNORR;
}

bool takesNoOperand(uint32_t opcode) {
    return opcode == OP_WPRF || opcode == OP_WWVF || opcode == OP_TRAP || opcode == OP_IRPT;
}

bool isBranch(uint32_t opcode) {
    return opcode == OP_BRZ || opcode == OP_BRNZ || opcode == OP_BRGZ;
}

uint32_t encodeExtended(const AsmRecord& record, const OperandReader& read,
                        const std::function<void(const std::string&)>& report) {
    const uint32_t opcode = record.opcode;
    const auto& operands = record.operands;
    if (operands.empty()) {
        if (!takesNoOperand(opcode)) {
            report("Opcode4 requests at least 1 argument");
        }
        return opcode;
    }
    if (operands.size() == 1) {
        // The only extended opcode whose single operand is a plain value; with no register to
        // hold, the field is 24 bits wide instead of 20.
        if (opcode == OP_CWVF) {
            return opcode + read.value(operands[0], cwvfImmediateBits);
        }
        if (opcode == OP_ST) {
            return opcode + (read.registerNumber(operands[0]) << branchRegisterShift);
        }
        report("Opcode4 requests at least 1 arguments");
        return opcode;
    }
    if (isBranch(opcode)) {
        const uint32_t reg = read.registerNumber(operands[0]);
        return opcode + (reg << branchRegisterShift) + read.value(operands[1], immediateBits);
    }
    if (opcode == OP_ST) {
        const uint32_t reg = read.registerNumber(operands[0]);
        const uint32_t address = read.value(operands[1], immediateBits);
        // Addresses 0 to 511 pass. A negative one has already become a large 20-bit number, -1
        // being 1048575, and is refused here too.
        if (address >= userRegisterCount) {
            report("sequencer just has 512 user registers");
            return opcode;
        }
        return opcode + (reg << branchRegisterShift) + address;
    }
    return opcode;
}

}  // namespace

uint32_t encodeAsmRecord(const AsmRecord& record, const AsmLabelTable& labels,
                         const std::function<void(const std::string&)>& report) {
    const OperandReader read(labels, report);
    const uint32_t opcode = record.opcode;
    const auto& operands = record.operands;
    switch (opcodeFormat(static_cast<int32_t>(opcode))) {
        case FORMAT_REGISTER_ADDRESS: {
            // An instruction of this format written without operands is accepted as the bare
            // opcode; only a single operand is an error.
            if (operands.empty()) {
                return opcode;
            }
            if (operands.size() == 1) {
                report("Opcode1 requests 2 arguments");
                return opcode;
            }
            const uint32_t reg = read.registerNumber(operands[0]);
            return opcode + (reg << registerAShift) + read.value(operands[1], immediateBits);
        }
        case FORMAT_REGISTERS_IMMEDIATE: {
            if (operands.size() < 2) {
                report("Opcode3 requests at least 2 arguments");
                return opcode;
            }
            // Reported without returning, so the remaining operands are still read and their own
            // errors show up in the same run.
            if (isRegisterPairOnly(opcode) && operands.size() > 2) {
                report("addr, subr, andr, orr and xnorr expect exactly 2 arguments");
            }
            const uint32_t regA = read.registerNumber(operands[0]);
            const uint32_t regB = read.registerNumber(operands[1]);
            uint32_t word = opcode + (regA << registerAShift) + (regB << registerBShift);
            // The immediate is optional: with two registers alone its field stays 0.
            if (operands.size() > 2) {
                word += read.value(operands[2], immediateBits);
            }
            return word;
        }
        case FORMAT_EXTENDED:
            return encodeExtended(record, read, report);
        default:
            if (!operands.empty()) {
                report("Command expects no arguments");
            }
            return opcode;
    }
}

}  // namespace kelvor::detail
