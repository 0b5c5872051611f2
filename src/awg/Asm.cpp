#include "awg/Asm.hpp"

#include <charconv>

namespace kelvor {
namespace {

// From 1: an id of 0 names no entry (a flow node without one).
int32_t asmIdCounter = 1;
int64_t asmEntryCount = 0;
// A line with a comment is padded to this width before the "//".
constexpr std::size_t commentColumn = 25;

}  // namespace

int32_t nextAsmId() {
    ++asmEntryCount;
    return asmIdCounter++;
}

int64_t asmEntriesBuilt() {
    return asmEntryCount;
}

std::string AsmCommand::toString() const {
    std::string line;
    appendTo(line);
    return line;
}

void AsmCommand::appendTo(std::string& out) const {
    if (opcode == OP_LABEL) {
        out += text;
        return;
    }
    const std::size_t start = out.size();
    out += '\t';
    out += opcodeMnemonic(opcode);
    out += ' ';
    const auto appendNumber = [&out](int32_t value) {
        char digits[16];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        out += ", ";
    };
    for (const int32_t reg : {regA, regB, regC}) {
        if (reg >= 0) {
            out += 'R';
            appendNumber(reg);
        }
    }
    for (const int32_t arg : args) {
        appendNumber(arg);
    }
    out += text;
    // The line holds at least its tab and the blank after the mnemonic.
    if (out.ends_with(", ")) {
        out.resize(out.size() - 2);
    }
    if (!comment.empty()) {
        if (out.size() - start < commentColumn) {
            out.resize(start + commentColumn, ' ');
        }
        out += "//";
        out += comment.text();
    }
}

}  // namespace kelvor
