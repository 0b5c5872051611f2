#include "awg/RegisterLiveness.hpp"

#include "awg/Opcodes.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace kelvor {
namespace {

// What the construction reads of an entry: a copy a sixth of an entry's size, taken in one pass, so that
// the passes that build the tables of a long program walk 20 bytes per entry, not a whole entry.
struct EntryFields {
    AsmOpcode opcode;
    int32_t regC;
    int32_t regA;
    int32_t regB;
    int32_t started;  // the register a declaration starts anew, 0 for none
};

// The position of the label each branch names, -1 for entries that are no branch or name no label. Labels
// are found by their name without the colon, as views of the list's own texts: a long program has as many
// labels as branches, and no lookup builds a string. Labels and branches are gathered in the one pass over
// the entries that `fields` also takes.
std::vector<int32_t> labelPositionOfBranches(const AsmList& list, std::vector<EntryFields>& fields);

// The positions control may go to once the entry at `position` has run.
template <typename Each>
void forEachSuccessorOf(AsmOpcode opcode, int32_t regC, std::size_t size, const std::vector<int32_t>& targets,
                        int32_t position, Each each) {
    const bool branch = opcode != OP_NO_INSTRUCTION && isBranchOpcode(opcode);
    if (branch && targets[static_cast<std::size_t>(position)] >= 0) {
        each(targets[static_cast<std::size_t>(position)]);
    }
    if (!(branch && isUnconditionalJump(opcode, regC)) && static_cast<std::size_t>(position) + 1 < size) {
        each(position + 1);
    }
}

template <typename Each>
void forEachSuccessorOf(const AsmList& list, const std::vector<int32_t>& targets, int32_t position, Each each) {
    const AsmCommand& command = list[static_cast<std::size_t>(position)].command;
    forEachSuccessorOf(command.opcode, command.regC, list.size(), targets, position, each);
}

// The register-register commands read their destination regB as an operand, except the shifts, whose
// value comes from regC alone: a shift's destination starts a new value.
bool readsRegB(AsmOpcode opcode) {
    return opcode != OP_SSL && opcode != OP_SSR;
}

// The register whose value a declaration starts anew at the entry, 0 for none. The start ends the
// value of the pass before as a write does, without instruction.
int32_t startedRegister(const Asm& entry) {
    return entry.startsValue && !entry.command.args.empty() ? entry.command.args.front() : 0;
}

std::vector<int32_t> labelPositionOfBranches(const AsmList& list, std::vector<EntryFields>& fields) {
    std::vector<std::pair<std::string_view, int32_t>> labelled;
    std::vector<int32_t> branches;
    fields.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        const AsmCommand& command = list[k].command;
        fields[k] = {command.opcode, command.regC, command.regA, command.regB, startedRegister(list[k])};
        if (command.opcode == OP_LABEL && command.text.ends_with(':')) {
            labelled.emplace_back(std::string_view(command.text).substr(0, command.text.size() - 1),
                                  static_cast<int32_t>(k));
        } else if (isBranchOpcode(command.opcode)) {
            branches.push_back(static_cast<int32_t>(k));
        }
    }
    // Sized once: a table grown label by label rehashed every node of a long program several times.
    std::unordered_map<std::string_view, int32_t> labels;
    labels.reserve(labelled.size());
    labels.insert(labelled.begin(), labelled.end());
    std::vector<int32_t> targets(list.size(), -1);
    for (const int32_t k : branches) {
        const auto label = labels.find(list[static_cast<std::size_t>(k)].command.text);
        targets[static_cast<std::size_t>(k)] = label == labels.end() ? -1 : label->second;
    }
    return targets;
}

}  // namespace

template <typename Each>
void RegisterLiveness::PositionsByRegister::build(int32_t highest, Each eachUse) {
    std::vector<int32_t> counts(static_cast<std::size_t>(highest) + 2, 0);
    eachUse([&](int32_t reg, int32_t) { ++counts[static_cast<std::size_t>(reg) + 1]; });
    rowStart.assign(counts.size(), 0);
    for (std::size_t reg = 1; reg < counts.size(); ++reg) {
        rowStart[reg] = rowStart[reg - 1] + counts[reg];
    }
    positions.resize(static_cast<std::size_t>(rowStart.back()));
    std::vector<int32_t> filled(rowStart.begin(), rowStart.end() - 1);
    eachUse([&](int32_t reg, int32_t position) {
        positions[static_cast<std::size_t>(filled[static_cast<std::size_t>(reg)]++)] = position;
    });
}

std::span<const int32_t> RegisterLiveness::PositionsByRegister::of(int32_t reg) const {
    if (reg <= 0 || static_cast<std::size_t>(reg) + 1 >= rowStart.size()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(reg);
    return std::span<const int32_t>(positions).subspan(
        static_cast<std::size_t>(rowStart[row]), static_cast<std::size_t>(rowStart[row + 1] - rowStart[row]));
}

RegisterLiveness::RegisterLiveness(const AsmList& list) : list_(list), mark_(list.size(), 0) {
    std::vector<EntryFields> fields;
    targets_ = labelPositionOfBranches(list, fields);
    const std::vector<int32_t>& targets = targets_;
    const auto size = static_cast<int32_t>(list.size());
    const auto successorsOf = [&fields, &targets](int32_t k, auto each) {
        const EntryFields& entry = fields[static_cast<std::size_t>(k)];
        forEachSuccessorOf(entry.opcode, entry.regC, fields.size(), targets, k, each);
    };
    std::vector<int32_t> counts(list.size() + 1, 0);
    int32_t highest = 0;
    for (int32_t k = 0; k < size; ++k) {
        successorsOf(k, [&](int32_t next) { ++counts[static_cast<std::size_t>(next) + 1]; });
        const EntryFields& entry = fields[static_cast<std::size_t>(k)];
        highest = std::max({highest, entry.regA, entry.regB, entry.regC, entry.started});
    }
    rowStart_.assign(list.size() + 1, 0);
    for (std::size_t k = 0; k < list.size(); ++k) {
        rowStart_[k + 1] = rowStart_[k] + counts[k + 1];
    }
    predecessors_.resize(static_cast<std::size_t>(rowStart_.back()));
    std::vector<int32_t> filled(rowStart_.begin(), rowStart_.end() - 1);
    for (int32_t k = 0; k < size; ++k) {
        successorsOf(k, [&](int32_t next) {
            predecessors_[static_cast<std::size_t>(filled[static_cast<std::size_t>(next)]++)] = k;
        });
    }
    // Each register once per entry that names it, in ascending positions.
    const auto eachUseOf = [&fields, size](auto pick, bool withStarts) {
        return [&fields, size, pick, withStarts](auto use) {
            for (int32_t k = 0; k < size; ++k) {
                const EntryFields& entry = fields[static_cast<std::size_t>(k)];
                if (withStarts && entry.started > 0) {
                    use(entry.started, k);
                }
                if (entry.opcode == OP_NO_INSTRUCTION) {
                    continue;
                }
                const auto [first, second] = pick(entry);
                if (first > 0) {
                    use(first, k);
                }
                if (second > 0 && second != first) {
                    use(second, k);
                }
            }
        };
    };
    readers_.build(highest, eachUseOf([](const EntryFields& entry) {
                       return std::pair{entry.regC, readsRegB(entry.opcode) ? entry.regB : 0};
                   }, false));
    writers_.build(highest, eachUseOf([](const EntryFields& entry) {
                       return std::pair{entry.regA, entry.regB};
                   }, true));
}

bool RegisterLiveness::reads(int32_t position, int32_t reg) const {
    const Asm& entry = list_[static_cast<std::size_t>(position)];
    return !isRemovedEntry(entry) &&
           (entry.command.regC == reg || (readsRegB(entry.command.opcode) && entry.command.regB == reg));
}

bool RegisterLiveness::writes(int32_t position, int32_t reg) const {
    const Asm& entry = list_[static_cast<std::size_t>(position)];
    return startedRegister(entry) == reg ||
           (!isRemovedEntry(entry) && (entry.command.regA == reg || entry.command.regB == reg));
}

template <typename Visit>
void RegisterLiveness::walkLive(int32_t reg, Visit visit) const {
    if (reg <= 0) {
        return;
    }
    const int32_t walk = ++walk_;
    std::vector<int32_t>& pending = pending_;
    pending.clear();
    for (const int32_t reader : readers_.of(reg)) {
        if (reads(reader, reg)) {
            mark_[static_cast<std::size_t>(reader)] = walk;
            pending.push_back(reader);
        }
    }
    while (!pending.empty()) {
        const int32_t position = pending.back();
        pending.pop_back();
        if (!visit(position)) {
            return;
        }
        for (int32_t k = rowStart_[static_cast<std::size_t>(position)];
             k < rowStart_[static_cast<std::size_t>(position) + 1]; ++k) {
            const int32_t before = predecessors_[static_cast<std::size_t>(k)];
            // A writer that does not read the register ends its value's life going backwards.
            if (mark_[static_cast<std::size_t>(before)] == walk || (writes(before, reg) && !reads(before, reg))) {
                continue;
            }
            mark_[static_cast<std::size_t>(before)] = walk;
            pending.push_back(before);
        }
    }
}

std::vector<RegisterLiveness::Run> RegisterLiveness::occupied(int32_t reg) const {
    // The walk leaves its mark on every live position; nothing else of it is kept.
    walkLive(reg, [](int32_t) { return true; });
    // Only where a write reaches: before its first write on a path the register holds nothing, so a VAR
    // declared without a value and read after a loop that may make no pass does not hold its register
    // from the program's start. A write reaches a live position through live positions alone, so the walk
    // stays in the live region.
    const int32_t liveWalk = walk_;
    const int32_t reached = ++walk_;
    // Scratch kept from query to query: a long program asks once per register.
    std::vector<int32_t>& positions = positions_;
    positions.clear();
    std::vector<int32_t>& pending = pending_;
    pending.clear();
    for (const int32_t writer : writers_.of(reg)) {
        // A declaration's start writes nothing: it only ends the live region, above which no write of the
        // pass before reaches.
        if (writes(writer, reg) && startedRegister(list_[static_cast<std::size_t>(writer)]) != reg) {
            mark_[static_cast<std::size_t>(writer)] = reached;
            positions.push_back(writer);
            pending.push_back(writer);
        }
    }
    while (!pending.empty()) {
        const int32_t position = pending.back();
        pending.pop_back();
        forEachSuccessorOf(list_, targets_, position, [&](int32_t next) {
            auto& mark = mark_[static_cast<std::size_t>(next)];
            if (mark == liveWalk) {
                mark = reached;
                positions.push_back(next);
                pending.push_back(next);
            }
        });
    }
    std::vector<Run> runs;
    const auto addPosition = [&runs](int32_t position) {
        if (!runs.empty() && position <= runs.back().last + 1) {
            runs.back().last = std::max(runs.back().last, position);
        } else {
            runs.push_back({position, position});
        }
    };
    if (positions.empty()) {
        return runs;
    }
    // A value live over much of a long program (a counter every loop shares) takes most positions of its
    // span: the marks are read in order there, where sorting its positions cost n log n.
    const auto [lowest, highest] = std::minmax_element(positions.begin(), positions.end());
    if (static_cast<std::size_t>(*highest - *lowest) < 4 * positions.size()) {
        for (int32_t position = *lowest; position <= *highest; ++position) {
            if (mark_[static_cast<std::size_t>(position)] == reached) {
                addPosition(position);
            }
        }
        return runs;
    }
    std::sort(positions.begin(), positions.end());
    std::for_each(positions.begin(), positions.end(), addPosition);
    return runs;
}

bool RegisterLiveness::liveAfter(int32_t reg, int32_t position) const {
    // An entry has at most two successors: the next one and a branch's target.
    std::array<int32_t, 2> next{-1, -1};
    std::size_t successors = 0;
    forEachSuccessorOf(list_, targets_, position, [&](int32_t successor) { next.at(successors++) = successor; });
    bool live = false;
    walkLive(reg, [&](int32_t at) {
        live = at == next[0] || at == next[1];
        return !live;
    });
    return live;
}

}  // namespace kelvor
