#include "awg/Optimize.hpp"

#include "awg/CompilerOutput.hpp"
#include "awg/CompressedRows.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/LabelIndex.hpp"
#include "awg/Prefetch.hpp"
#include "awg/RegisterLiveness.hpp"
#include "awg/RegisterTable.hpp"
#include "awg/Resources.hpp"

#include <algorithm>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <unordered_map>

namespace kelvor {
namespace {

bool isLabel(const Asm& entry) {
    return entry.command.opcode == OP_LABEL;
}

bool isBranch(const Asm& entry) {
    return isBranchOpcode(entry.command.opcode);
}

bool isOpcode(const Asm& entry, uint32_t opcode) {
    return entry.command.opcode == static_cast<AsmOpcode>(opcode);
}

LabelIndex targetSet(const std::vector<std::string_view>& names) {
    LabelIndex targets(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        targets.insert(names[k], static_cast<int32_t>(k));
    }
    return targets;
}

// A label's name: its text without the colon.
std::string_view labelName(const Asm& label) {
    std::string_view text = label.command.text;
    if (text.ends_with(':')) {
        text.remove_suffix(1);
    }
    return text;
}

int32_t highestRegister(const RegisterFields& entry) {
    return std::max({entry.regC, entry.regA, entry.regB});
}

// Positions of the entries that name a register in any field, per register, ascending. A register is
// looked up only until its first write is examined; a write turned to a register examined already needs
// no record.
class RegisterOccurrences {
public:
    explicit RegisterOccurrences(const RegisterTable& table) {
        const auto eachOccurrence = [&table](auto use) {
            for (std::size_t k = 0; k < table.size(); ++k) {
                const RegisterFields& entry = table[k];
                const auto position = static_cast<int32_t>(k);
                if (entry.regC > 0) {
                    use(entry.regC, position);
                }
                if (entry.regA > 0 && entry.regA != entry.regC) {
                    use(entry.regA, position);
                }
                if (entry.regB > 0 && entry.regB != entry.regC && entry.regB != entry.regA) {
                    use(entry.regB, position);
                }
            }
        };
        eachOccurrence([this](int32_t reg, int32_t) { positions_.count(static_cast<std::size_t>(reg)); });
        positions_.startFilling();
        eachOccurrence([this](int32_t reg, int32_t position) { positions_.fill(static_cast<std::size_t>(reg), position); });
    }

    // The positions after `position`.
    std::span<const int32_t> after(int32_t reg, int32_t position) const {
        const std::span<const int32_t> list = of(reg);
        return list.subspan(static_cast<std::size_t>(std::upper_bound(list.begin(), list.end(), position) - list.begin()));
    }

    std::span<const int32_t> of(int32_t reg) const { return positions_.of(static_cast<std::size_t>(reg)); }

private:
    CompressedRows positions_;
};

// How the entries after `start` use register r: bit 1 read, bit 2 written; 3 also when a branch reads
// it or an entry reads and writes it through regB.
int32_t registerUsage(const RegisterTable& table, const RegisterOccurrences& occurrences, int32_t start, int32_t reg) {
    int32_t usage = 0;
    for (const int32_t position : occurrences.after(reg, start)) {
        const RegisterFields& entry = table[static_cast<std::size_t>(position)];
        if (entry.regC == reg) {
            usage |= 1;
            if (isBranchOpcode(entry.opcode)) {
                return 3;
            }
        }
        if (entry.regA == reg) {
            usage |= 2;
        }
        if (entry.regB == reg || usage == 3) {
            return 3;
        }
    }
    return usage;
}

int32_t readsAfter(const RegisterTable& table, const RegisterOccurrences& occurrences, int32_t start, int32_t reg) {
    const std::span<const int32_t> later = occurrences.after(reg, start);
    return static_cast<int32_t>(std::count_if(later.begin(), later.end(), [&](int32_t position) {
        const RegisterFields& entry = table[static_cast<std::size_t>(position)];
        return entry.regC == reg || entry.regB == reg;
    }));
}

// The positions each hardware register holds already, by the colour that holds them: a register fits a
// colour when none of its positions is marked with it. One mark per position for all colours, where a
// tree of ranges per colour made a heap block per run.
class RegisterColours {
public:
    explicit RegisterColours(std::size_t positions) : colourAt_(positions, 0) {}

    bool fits(int32_t colour, std::span<const RegisterLiveness::Run> runs) const {
        return std::all_of(runs.begin(), runs.end(), [&](const RegisterLiveness::Run& run) {
            return std::find(colourAt_.begin() + run.first, colourAt_.begin() + run.last + 1, colour) ==
                   colourAt_.begin() + run.last + 1;
        });
    }
    void add(int32_t colour, std::span<const RegisterLiveness::Run> runs) {
        for (const RegisterLiveness::Run& run : runs) {
            std::fill(colourAt_.begin() + run.first, colourAt_.begin() + run.last + 1, colour);
        }
    }

private:
    std::vector<int32_t> colourAt_;
};

}  // namespace

void printUntrackedMessage(const std::string& text, int32_t line) {
    compilerOutput() << "Not tracked Message (Line " << line << "): " << text << "\n";
}

Optimize::Optimize(int32_t flags) : flags_(flags), onError_(printUntrackedMessage), onInfo_(printUntrackedMessage) {}

AsmList Optimize::optimizeBeforePrefetch(AsmList list, Prefetch* prefetch) {
    asmList_ = std::move(list);
    if (flags_ & REMOVE_UNREACHABLE) {
        removeUnreachable(prefetch);
    }
    return std::move(asmList_);
}

AsmList Optimize::optimizeAfterPrefetch(AsmList list) {
    asmList_ = std::move(list);
    // The branches that stay, the labels and the runtime messages are found, and the register table is
    // taken, while the jumps to the next line go: the passes after it visit those entries only, not the
    // whole list again.
    std::optional<RegisterTable> table;
    if (flags_ & ALLOCATE_REGISTERS) {
        table.emplace(asmList_.size());
    }
    RegisterTable* const taken = table ? &*table : nullptr;
    ListMarks marks = flags_ & REMOVE_JUMPS_TO_NEXT ? removeJumpsToNext(taken) : markEntries(taken);
    resolveLabels(marks, taken);
    if (table) {
        // The list is read once into the table and written back once; a failed allocation changes
        // nothing in the table.
        const RegisterLiveness liveness(*table);
        const int32_t count = scanRegisters(*table, liveness);
        try {
            allocateRegisters(*table, liveness, count);
            table->writeTo(asmList_);
        } catch (const OptimizeException&) {
            table->writeTo(asmList_);
            const int32_t more = rematerializeConstants(count);
            RegisterTable rewritten(asmList_);
            allocateRegisters(rewritten, RegisterLiveness(rewritten), more);
            rewritten.writeTo(asmList_);
            // The repeated loads moved the entries.
            marks.messages = markEntries().messages;
        }
    }
    reportMessages(marks.messages);
    return std::move(asmList_);
}

void Optimize::removeUnreachable(Prefetch* prefetch) {
    // One pass over the list finds the branch names and where the unconditional jumps and the labels
    // stand; the dead stretches follow from those alone, and only their entries are visited again.
    std::vector<std::string_view> names;
    std::vector<std::size_t> jumpsAndLabels;
    for (std::size_t k = 0; k < asmList_.size(); ++k) {
        const Asm& entry = asmList_[k];
        if (isBranch(entry)) {
            names.emplace_back(entry.command.text);
        }
        if (isUnconditionalJump(entry) || isLabel(entry)) {
            jumpsAndLabels.push_back(k);
        }
    }
    // Any label that a branch names may be reached, also from behind (a backward jump): it ends the dead
    // stretch that an unconditional jump starts. Labels stay, reached or not.
    const auto targets = targetSet(names);
    const auto remove = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            Asm& entry = asmList_[k];
            entry.command.opcode = OP_NO_INSTRUCTION;
            if (entry.node() && prefetch) {
                prefetch->removeNode(entry.node());
            }
        }
    };
    bool dead = false;
    std::size_t deadFrom = 0;
    for (const std::size_t k : jumpsAndLabels) {
        const Asm& entry = asmList_[k];
        if (!dead) {
            dead = isUnconditionalJump(entry);
            deadFrom = k + 1;
        } else if (isLabel(entry)) {
            remove(deadFrom, k);
            dead = !targets.contains(labelName(entry));
            deadFrom = k + 1;
        }
    }
    if (dead) {
        remove(deadFrom, asmList_.size());
    }
}

Optimize::ListMarks Optimize::markEntries(RegisterTable* table) const {
    ListMarks marks;
    for (std::size_t k = 0; k < asmList_.size(); ++k) {
        const Asm& entry = asmList_[k];
        if (table) {
            table->take(k, entry);
        }
        if (isBranch(entry)) {
            marks.keptBranches.push_back(k);
        } else if (isLabel(entry)) {
            marks.labels.push_back(k);
        } else if (isOpcode(entry, OP_RUNTIME_MESSAGE)) {
            marks.messages.push_back(k);
        }
    }
    return marks;
}

Optimize::ListMarks Optimize::removeJumpsToNext(RegisterTable* table) {
    ListMarks marks;
    for (std::size_t k = 0; k < asmList_.size(); ++k) {
        Asm& jump = asmList_[k];
        if (table) {
            // Only the jump itself changes below, and only its opcode.
            table->take(k, jump);
        }
        if (isLabel(jump)) {
            marks.labels.push_back(k);
            continue;
        }
        if (isOpcode(jump, OP_RUNTIME_MESSAGE)) {
            marks.messages.push_back(k);
            continue;
        }
        if (!isBranch(jump)) {
            continue;
        }
        if (jump.flag) {
            marks.keptBranches.push_back(k);
            continue;
        }
        // Compared as a view: a long program has a branch for every label, and no string is built for one.
        const std::string_view target = jump.command.text;
        for (std::size_t next = k + 1; next < asmList_.size(); ++next) {
            const Asm& entry = asmList_[next];
            if (isRemovedEntry(entry)) {
                continue;
            }
            if (!isLabel(entry)) {
                break;
            }
            if (entry.command.text.ends_with(':') && labelName(entry) == target) {
                jump.command.opcode = OP_NO_INSTRUCTION;
                if (table) {
                    (*table)[k].opcode = OP_NO_INSTRUCTION;
                }
                break;
            }
        }
        if (isBranch(jump)) {
            marks.keptBranches.push_back(k);
        }
    }
    return marks;
}

void Optimize::resolveLabels(const ListMarks& marks, RegisterTable* table) {
    const bool removing = flags_ & REMOVE_UNUSED_LABELS;
    if (!removing && !table) {
        return;
    }
    // By the label's number in marks.labels; a name that stands twice holds its first label, which
    // keeps or loses all of them together.
    LabelIndex labels(marks.labels.size());
    std::vector<int32_t> firstOfName(marks.labels.size());
    for (std::size_t label = 0; label < marks.labels.size(); ++label) {
        const std::string_view name = labelName(asmList_[marks.labels[label]]);
        firstOfName[label] = labels.insert(name, static_cast<int32_t>(label));
    }
    std::vector<bool> named(marks.labels.size(), false);
    for (const std::size_t k : marks.keptBranches) {
        const int32_t label = labels.find(asmList_[k].command.text);
        if (label < 0) {
            continue;
        }
        named[static_cast<std::size_t>(label)] = true;
        if (table) {
            table->setTarget(k, static_cast<int32_t>(marks.labels[static_cast<std::size_t>(label)]));
        }
    }
    if (!removing) {
        return;
    }
    // Only now: the index holds views of the texts that a removal clears.
    for (std::size_t label = 0; label < marks.labels.size(); ++label) {
        if (named[static_cast<std::size_t>(firstOfName[label])]) {
            continue;
        }
        const std::size_t k = marks.labels[label];
        asmList_[k].command.opcode = OP_NO_INSTRUCTION;
        asmList_[k].command.text.clear();
        if (table) {
            (*table)[k].opcode = OP_NO_INSTRUCTION;
        }
    }
}

int32_t Optimize::scanRegisters(RegisterTable& table, const RegisterLiveness& liveness) const {
    const int32_t highest = table.highestRegister();
    const RegisterOccurrences occurrences(table);
    std::vector<bool> examined(static_cast<std::size_t>(highest) + 1, false);
    int32_t result = 0;
    for (std::size_t k = 0; k < table.size(); ++k) {
        RegisterFields& entry = table[k];
        if (entry.opcode == OP_NO_INSTRUCTION) {
            continue;
        }
        result = std::max(result, highestRegister(entry));
        if (!(flags_ & REMOVE_UNREAD_WRITES)) {
            continue;
        }
        const int32_t reg = entry.regA > 0 ? entry.regA : entry.regB;
        if (reg <= 0 || examined[static_cast<std::size_t>(reg)]) {
            continue;
        }
        examined[static_cast<std::size_t>(reg)] = true;
        const auto position = static_cast<int32_t>(k);
        int32_t usage = registerUsage(table, occurrences, position, reg);
        // Whether a write through regA is read follows the control flow: a back edge may take the value to
        // a reader above, and a later write may end it before any reader does (a variable declared with a
        // value and set again before its loop).
        const bool read = entry.regA > 0 ? liveness.liveAfter(reg, position)
                                         : (usage & 1) || liveness.liveAfter(reg, position);
        if (!read) {
            entry.regA = -1;
            entry.opcode = OP_NO_INSTRUCTION;
        } else if (!(usage & 2) && k + 1 < table.size()) {
            // A copy right after the write takes the write over, if it is the value's only reader. The
            // copy's register then has its first write here, and only that one is examined.
            RegisterFields& copy = table[k + 1];
            if (copy.copiesRegister && copy.regC == entry.regA && readsAfter(table, occurrences, position, reg) == 1 &&
                !liveness.liveAfter(reg, position + 1)) {
                entry.regA = copy.regA;
                copy.opcode = OP_NO_INSTRUCTION;
                examined[static_cast<std::size_t>(entry.regA)] = true;
            }
        }
    }
    return result;
}

void Optimize::allocateRegisters(RegisterTable& table, const RegisterLiveness& liveness, int32_t count) {
    const int32_t highest = std::max(count, table.highestRegister());
    const auto n = static_cast<std::size_t>(highest);
    // Live over the real control flow: a value live at a loop's head stays live over every back edge.
    // The runs of register r are runs[rangeStart[r] .. rangeStart[r + 1]).
    std::vector<RegisterLiveness::Run> runs;
    std::vector<std::size_t> rangeStart(n + 2, 0);
    for (std::size_t reg = 1; reg <= n; ++reg) {
        liveness.occupied(static_cast<int32_t>(reg), runs);
        rangeStart[reg + 1] = runs.size();
    }
    const auto range = [&](int32_t reg) {
        const auto row = static_cast<std::size_t>(reg);
        return std::span<const RegisterLiveness::Run>(runs).subspan(rangeStart[row], rangeStart[row + 1] - rangeStart[row]);
    };
    // Each hardware register in turn takes the lowest unassigned register, then every later one whose
    // range lies clear of the ranges it holds already.
    std::vector<int32_t> hardware(n + 1, 0);
    std::vector<int32_t> unassigned;
    for (std::size_t reg = 1; reg <= n; ++reg) {
        if (!range(static_cast<int32_t>(reg)).empty()) {
            unassigned.push_back(static_cast<int32_t>(reg));
        }
    }
    RegisterColours taken(table.size());
    for (int32_t colour = 1; colour < registerCount && !unassigned.empty(); ++colour) {
        std::vector<int32_t> left;
        for (const int32_t reg : unassigned) {
            if (taken.fits(colour, range(reg))) {
                taken.add(colour, range(reg));
                hardware[static_cast<std::size_t>(reg)] = colour;
            } else {
                left.push_back(reg);
            }
        }
        unassigned = std::move(left);
    }
    if (!unassigned.empty()) {
        const int32_t reg = unassigned.front();
        std::size_t firstUse = 0;
        while (firstUse + 1 < table.size() && (table[firstUse].opcode == OP_NO_INSTRUCTION ||
               (table[firstUse].regA != reg && table[firstUse].regB != reg && table[firstUse].regC != reg))) {
            ++firstUse;
        }
        throw OptimizeException(formatMessage(146), asmList_[firstUse].line, asmList_[firstUse].elementId);
    }
    for (std::size_t k = 0; k < table.size(); ++k) {
        RegisterFields& entry = table[k];
        if (entry.opcode == OP_NO_INSTRUCTION) {
            continue;
        }
        for (int32_t* reg : {&entry.regC, &entry.regA, &entry.regB}) {
            if (*reg > 0) {
                *reg = hardware[static_cast<std::size_t>(*reg)];
            }
        }
    }
}

int32_t Optimize::rematerializeConstants(int32_t count) {
    const RegisterTable table(asmList_);
    const int32_t highest = table.highestRegister();
    // A constant load may be repeated before each reader only when nothing else writes its register,
    // neither through regA nor through regB (which "wvf" and "wvfi" only read).
    std::vector<int32_t> writes(static_cast<std::size_t>(highest) + 1, 0);
    for (const Asm& entry : asmList_) {
        if (isRemovedEntry(entry)) {
            continue;
        }
        const bool readsRegB = isOpcode(entry, OP_WVF) || isOpcode(entry, OP_WVFI);
        for (const int32_t reg : {entry.command.regA, readsRegB ? -1 : entry.command.regB}) {
            if (reg > 0) {
                ++writes[static_cast<std::size_t>(reg)];
            }
        }
    }
    const RegisterOccurrences occurrences(table);
    std::unordered_map<int32_t, Asm> copyBefore;
    int32_t added = 0;
    for (std::size_t k = 0; k < asmList_.size(); ++k) {
        const Asm& load = asmList_[k];
        const int32_t reg = load.command.regA;
        if (isRemovedEntry(load) || !isOpcode(load, OP_ADDI) || load.command.regC != 0 || reg <= 0 ||
            writes[static_cast<std::size_t>(reg)] != 1) {
            continue;
        }
        ++added;
        for (const int32_t position : occurrences.of(reg)) {
            Asm& user = asmList_[static_cast<std::size_t>(position)];
            const bool readsIt = (user.command.regC == reg && user.command.regA != reg) ||
                                 ((isOpcode(user, OP_WVF) || isOpcode(user, OP_WVFI)) && user.command.regB == reg);
            if (isRemovedEntry(user) || !readsIt || static_cast<std::size_t>(position) == k + 1) {
                continue;
            }
            Asm copy(user.line);
            copy.command = load.command;
            copy.command.regA = Resources::newRegister();
            if (user.command.regC == reg) {
                user.command.regC = copy.command.regA;
            }
            if (user.command.regB == reg) {
                user.command.regB = copy.command.regA;
            }
            copyBefore.emplace(position, std::move(copy));
            // Each copy is a constant load of its own, examined (and left alone) in turn.
            ++added;
        }
    }
    AsmList rewritten;
    rewritten.reserve(asmList_.size() + copyBefore.size());
    for (std::size_t k = 0; k < asmList_.size(); ++k) {
        if (auto copy = copyBefore.find(static_cast<int32_t>(k)); copy != copyBefore.end()) {
            rewritten.push_back(std::move(copy->second));
        }
        rewritten.push_back(std::move(asmList_[k]));
    }
    asmList_ = std::move(rewritten);
    return count + added;
}

void Optimize::reportMessages(const std::vector<std::size_t>& positions) {
    for (const std::size_t k : positions) {
        Asm& entry = asmList_[k];
        if (entry.command.opcode != OP_RUNTIME_MESSAGE) {
            continue;
        }
        const AsmText& text = entry.command.text;
        if (text.starts_with("e")) {
            onError_(text.substr(1), entry.line);
        } else if (text.starts_with("i")) {
            onInfo_(text.substr(1), entry.line);
        }
        entry.command.opcode = OP_NO_INSTRUCTION;
    }
}

}  // namespace kelvor
