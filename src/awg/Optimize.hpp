#pragma once

#include "awg/Asm.hpp"
#include "awg/ComponentException.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

class Prefetch;
class RegisterLiveness;
class RegisterTable;

class OptimizeException : public ComponentException {
public:
    OptimizeException(std::string message, int32_t line, int32_t elementId = -1)
        : ComponentException(std::move(message), "Optimize Exception"), line_(line), elementId_(elementId) {}
    int32_t line() const { return line_; }
    // The structure element of the entry it names, -1 for none.
    int32_t elementId() const { return elementId_; }

private:
    int32_t line_;
    int32_t elementId_;
};

// Rewrites an asm list in two runs: before prefetch planning it removes unreachable code; after the
// prefetch code is in, it removes jumps to the next instruction and unused labels, removes unread
// register writes, folds copies and allocates the virtual registers onto the sequencer's 16, then turns
// runtime messages into compiler messages. Removed entries stay in the list with opcode -1.
class Optimize {
public:
    using MessageCallback = std::function<void(const std::string& text, int32_t line)>;

    static constexpr int32_t registerCount = 16;
    enum Pass : int32_t {
        REMOVE_JUMPS_TO_NEXT = 1,
        REMOVE_UNUSED_LABELS = 2,
        REMOVE_UNREACHABLE = 4,
        REMOVE_UNREAD_WRITES = 8,
        ALLOCATE_REGISTERS = 16,
    };

    explicit Optimize(int32_t flags);

    void setErrorCallback(MessageCallback callback) { onError_ = std::move(callback); }
    void setInfoCallback(MessageCallback callback) { onInfo_ = std::move(callback); }

    // The flow nodes of removed entries leave the planner's graph when one is given.
    AsmList optimizeBeforePrefetch(AsmList list, Prefetch* prefetch = nullptr);
    // Throws OptimizeException (message 146) when the registers cannot be allocated.
    AsmList optimizeAfterPrefetch(AsmList list);

private:
    // What the passes after the first one of optimizeAfterPrefetch visit.
    struct ListMarks {
        // Positions of the branches that stay, of the labels and of the runtime messages.
        std::vector<std::size_t> keptBranches;
        std::vector<std::size_t> labels;
        std::vector<std::size_t> messages;
    };

    void removeUnreachable(Prefetch* prefetch);
    // Both take each entry into `table`, when given, as it stands after the pass.
    ListMarks markEntries(RegisterTable* table = nullptr) const;
    // Marks the list as markEntries does while it removes the jumps.
    ListMarks removeJumpsToNext(RegisterTable* table);
    // Finds the label of each kept branch once: for the table's targets, when given, and to remove the
    // labels that no branch names, when that pass is on.
    void resolveLabels(const ListMarks& marks, RegisterTable* table);
    // Both work on the table and leave the list alone; the caller writes the table back. One liveness
    // of the table serves both: it follows the writes the scan removes and moves.
    int32_t scanRegisters(RegisterTable& table, const RegisterLiveness& liveness) const;
    void allocateRegisters(RegisterTable& table, const RegisterLiveness& liveness, int32_t count);
    int32_t rematerializeConstants(int32_t count);
    // The runtime messages at those positions.
    void reportMessages(const std::vector<std::size_t>& positions);

    int32_t flags_;
    AsmList asmList_;
    MessageCallback onError_;
    MessageCallback onInfo_;
};

// The default of both callbacks: "Not tracked Message (Line N): text".
void printUntrackedMessage(const std::string& text, int32_t line);

}  // namespace kelvor
