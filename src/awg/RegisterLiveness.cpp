#include "awg/RegisterLiveness.hpp"

#include "awg/Opcodes.hpp"

#include <algorithm>
#include <array>

namespace kelvor {
namespace {

// The positions control may go to once the entry at `position` has run.
template <typename Each>
void forEachSuccessorOf(const RegisterTable& table, int32_t position, Each each) {
    const RegisterFields& entry = table[static_cast<std::size_t>(position)];
    const bool branch = entry.opcode != OP_NO_INSTRUCTION && isBranchOpcode(entry.opcode);
    const int32_t target = table.targetOf(static_cast<std::size_t>(position));
    if (branch && target >= 0) {
        each(target);
    }
    if (!(branch && isUnconditionalJump(entry.opcode, entry.regC)) && static_cast<std::size_t>(position) + 1 < table.size()) {
        each(position + 1);
    }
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

RegisterLiveness::RegisterLiveness(const RegisterTable& table) : table_(table), mark_(table.size(), 0) {
    const auto size = static_cast<int32_t>(table.size());
    std::vector<int32_t> counts(table.size() + 1, 0);
    int32_t highest = 0;
    for (int32_t k = 0; k < size; ++k) {
        forEachSuccessorOf(table, k, [&](int32_t next) { ++counts[static_cast<std::size_t>(next) + 1]; });
        const RegisterFields& entry = table[static_cast<std::size_t>(k)];
        highest = std::max({highest, entry.regA, entry.regB, entry.regC, entry.started});
    }
    rowStart_.assign(table.size() + 1, 0);
    for (std::size_t k = 0; k < table.size(); ++k) {
        rowStart_[k + 1] = rowStart_[k] + counts[k + 1];
    }
    predecessors_.resize(static_cast<std::size_t>(rowStart_.back()));
    std::vector<int32_t> filled(rowStart_.begin(), rowStart_.end() - 1);
    for (int32_t k = 0; k < size; ++k) {
        forEachSuccessorOf(table, k, [&](int32_t next) {
            predecessors_[static_cast<std::size_t>(filled[static_cast<std::size_t>(next)]++)] = k;
        });
    }
    // Each register once per entry that names it, in ascending positions.
    const auto eachUseOf = [&table, size](auto pick, bool withStarts) {
        return [&table, size, pick, withStarts](auto use) {
            for (int32_t k = 0; k < size; ++k) {
                const RegisterFields& entry = table[static_cast<std::size_t>(k)];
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
    readers_.build(highest, eachUseOf([](const RegisterFields& entry) {
                       return std::pair{entry.regC, readsRegB(entry.opcode) ? entry.regB : 0};
                   }, false));
    writers_.build(highest, eachUseOf([](const RegisterFields& entry) {
                       return std::pair{entry.regA, entry.regB};
                   }, true));
}

bool RegisterLiveness::reads(int32_t position, int32_t reg) const {
    const RegisterFields& entry = table_[static_cast<std::size_t>(position)];
    return entry.opcode != OP_NO_INSTRUCTION && (entry.regC == reg || (readsRegB(entry.opcode) && entry.regB == reg));
}

bool RegisterLiveness::writes(int32_t position, int32_t reg) const {
    const RegisterFields& entry = table_[static_cast<std::size_t>(position)];
    return entry.started == reg || (entry.opcode != OP_NO_INSTRUCTION && (entry.regA == reg || entry.regB == reg));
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
        if (writes(writer, reg) && table_[static_cast<std::size_t>(writer)].started != reg) {
            mark_[static_cast<std::size_t>(writer)] = reached;
            positions.push_back(writer);
            pending.push_back(writer);
        }
    }
    while (!pending.empty()) {
        const int32_t position = pending.back();
        pending.pop_back();
        forEachSuccessorOf(table_, position, [&](int32_t next) {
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
    forEachSuccessorOf(table_, position, [&](int32_t successor) { next.at(successors++) = successor; });
    bool live = false;
    walkLive(reg, [&](int32_t at) {
        live = at == next[0] || at == next[1];
        return !live;
    });
    return live;
}

}  // namespace kelvor
