#include "awg/Asm.hpp"

namespace kelvor {
namespace {

int32_t asmIdCounter = 0;
// A line with a comment is padded to this width before the "//".
constexpr std::size_t commentColumn = 25;

}  // namespace

int32_t nextAsmId() {
    return asmIdCounter++;
}

bool isBranchOpcode(AsmOpcode opcode) {
    const auto bits = static_cast<uint32_t>(opcode);
    return bits == OP_BRZ || bits == OP_BRNZ || bits == OP_BRGZ;
}

std::string AsmCommand::toString() const {
    if (opcode == OP_LABEL) {
        return text;
    }
    std::string line = "\t" + opcodeToString(opcode) + " ";
    for (const int32_t reg : {regA, regB, regC}) {
        if (reg >= 0) {
            line += "R" + std::to_string(reg) + ", ";
        }
    }
    for (const int32_t arg : args) {
        line += std::to_string(arg) + ", ";
    }
    line += text;
    if (line.ends_with(", ")) {
        line.resize(line.size() - 2);
    }
    if (!comment.empty()) {
        if (line.size() < commentColumn) {
            line.resize(commentColumn, ' ');
        }
        line += "//" + comment;
    }
    return line;
}

}  // namespace kelvor
