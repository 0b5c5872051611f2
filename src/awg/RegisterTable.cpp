/*
 * Copies the opcodes and register fields of an asm list into compact rows, resolves each branch to
 * the position of its label, and puts changed opcodes and registers back. The list constructor
 * needs a single walk over the entries, because it notes labels and branches on the way and joins
 * them afterwards. Rows and list entries are matched by position alone.
 */
#include "awg/RegisterTable.hpp"

#include "awg/LabelIndex.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kelvor {

RegisterTable::RegisterTable(std::size_t size) : fields_(size), targets_(size, -1) {}

RegisterTable::RegisterTable(const AsmList& list) : RegisterTable(list.size()) {
    // Labels are found by their name without the colon, as views of the list's own texts: a long program
    // has as many labels as branches, and no lookup builds a string.
    std::vector<std::pair<std::string_view, int32_t>> labelled;
    std::vector<int32_t> branches;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const AsmCommand& command = list[k].command;
        take(k, list[k]);
        if (command.opcode == OP_LABEL && command.text.ends_with(':')) {
            labelled.emplace_back(std::string_view(command.text).substr(0, command.text.size() - 1),
                                  static_cast<int32_t>(k));
        } else if (isBranchOpcode(command.opcode)) {
            branches.push_back(static_cast<int32_t>(k));
        }
    }
    // Resolved only after the walk, since a branch may stand before its label. The label text
    // "loop1:" is entered as "loop1", the form in which a branch names it.
    LabelIndex labels(labelled.size());
    for (const auto& [name, position] : labelled) {
        labels.insert(name, position);
    }
    for (const int32_t k : branches) {
        setTarget(static_cast<std::size_t>(k), labels.find(list[static_cast<std::size_t>(k)].command.text));
    }
}

void RegisterTable::take(std::size_t position, const Asm& entry) {
    const AsmCommand& command = entry.command;
    // The first argument names the started register; a declaration without arguments starts none.
    const int32_t started = entry.startsValue && !command.args.empty() ? command.args.front() : 0;
    const bool copies = command.opcode == static_cast<AsmOpcode>(OP_ADDI) && !command.args.empty() &&
                        command.args.front() == 0;
    fields_[position] = {command.opcode, command.regC, command.regA, command.regB, started, copies};
    highest_ = std::max({highest_, command.regC, command.regA, command.regB});
}

// The list must still have an entry at each position of the table. Texts and arguments are left as
// they are.
void RegisterTable::writeTo(AsmList& list) const {
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        AsmCommand& command = list[k].command;
        const RegisterFields& entry = fields_[k];
        command.opcode = entry.opcode;
        command.regC = entry.regC;
        command.regA = entry.regA;
        command.regB = entry.regB;
    }
}

}  // namespace kelvor
