#include "awg/RegisterLiveness.hpp"

#include "awg/Opcodes.hpp"

#include <algorithm>
#include <array>
#include <span>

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

// Each register an entry reads and each it writes, once per entry.
template <typename Read, typename Write>
void forEachUseAt(const RegisterFields& entry, Read read, Write write) {
    if (entry.started > 0) {
        write(entry.started);
    }
    if (entry.opcode == OP_NO_INSTRUCTION) {
        return;
    }
    const int32_t readB = readsRegB(entry.opcode) ? entry.regB : 0;
    if (entry.regC > 0) {
        read(entry.regC);
    }
    if (readB > 0 && readB != entry.regC) {
        read(readB);
    }
    if (entry.regA > 0) {
        write(entry.regA);
    }
    if (entry.regB > 0 && entry.regB != entry.regA) {
        write(entry.regB);
    }
}

}  // namespace

RegisterLiveness::RegisterLiveness(const RegisterTable& table)
    : table_(table), predecessors_(table.size()), mark_(table.size(), 0) {
    // One pass counts what the other fills: the table of a long program is far larger than the cache.
    const auto size = static_cast<int32_t>(table.size());
    for (int32_t k = 0; k < size; ++k) {
        forEachSuccessorOf(table, k, [&](int32_t next) { predecessors_.count(static_cast<std::size_t>(next)); });
        forEachUseAt(table[static_cast<std::size_t>(k)],
                     [&](int32_t reg) { readers_.count(static_cast<std::size_t>(reg)); },
                     [&](int32_t reg) { writers_.count(static_cast<std::size_t>(reg)); });
    }
    predecessors_.startFilling();
    readers_.startFilling();
    writers_.startFilling();
    for (int32_t k = 0; k < size; ++k) {
        forEachSuccessorOf(table, k, [&](int32_t next) { predecessors_.fill(static_cast<std::size_t>(next), k); });
        forEachUseAt(table[static_cast<std::size_t>(k)],
                     [&](int32_t reg) { readers_.fill(static_cast<std::size_t>(reg), k); },
                     [&](int32_t reg) { writers_.fill(static_cast<std::size_t>(reg), k); });
    }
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
    for (const int32_t reader : readers_.of(static_cast<std::size_t>(reg))) {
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
        for (const int32_t before : predecessors_.of(static_cast<std::size_t>(position))) {
            // A writer that does not read the register ends its value's life going backwards.
            if (mark_[static_cast<std::size_t>(before)] == walk || (writes(before, reg) && !reads(before, reg))) {
                continue;
            }
            mark_[static_cast<std::size_t>(before)] = walk;
            pending.push_back(before);
        }
    }
}

void RegisterLiveness::occupied(int32_t reg, std::vector<Run>& runs) const {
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
    for (int32_t writer : writers_.of(static_cast<std::size_t>(reg))) {
        // A copy removed since may have handed its write to the entry before it.
        if (table_[static_cast<std::size_t>(writer)].opcode == OP_NO_INSTRUCTION && writer > 0 &&
            writes(writer - 1, reg)) {
            --writer;
        }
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
    const std::size_t first = runs.size();
    const auto addPosition = [&runs, first](int32_t position) {
        if (runs.size() > first && position <= runs.back().last + 1) {
            runs.back().last = std::max(runs.back().last, position);
        } else {
            runs.push_back({position, position});
        }
    };
    if (positions.empty()) {
        return;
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
        return;
    }
    std::sort(positions.begin(), positions.end());
    std::for_each(positions.begin(), positions.end(), addPosition);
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
