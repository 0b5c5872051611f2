#pragma once

#include "awg/CompressedRows.hpp"
#include "awg/RegisterTable.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

// Where the virtual registers of an asm list hold a value that is still to be read, over the list's real
// control flow: fall-through, every branch and every back edge, whatever loop shape produced them.
// A register is live where some path leads to a reader of it without passing a writer first. regC and
// regB are read (regB is also written), regA is only written; removed entries and labels fall through.
// A declaration's value start (Asm::startsValue) ends the register's earlier value as a write does.
//
// The branch edges, readers and writers are taken from the table when the object is made; each query
// looks the entries up in the table again, so an entry removed there since (a writer, never a branch)
// counts as removed and a writer that was turned to another register no longer ends the old one's value;
// a writer removed since whose entry before now writes its register (a copy whose write moved up into the
// entry that made the value) hands its write to that entry.
// Each query walks only the region where the register is live. One object serves one pass of the
// optimiser, inside one compile (under compileMutex()); its scratch fields are its own.
class RegisterLiveness {
public:
    explicit RegisterLiveness(const RegisterTable& table);

    // The positions a register occupies for allocation: every writer of it and every position where it
    // is live on entry and a write of it reaches, as runs of consecutive positions in order. Two registers whose runs are
    // disjoint never hold values at the same time; the gaps between runs (a value written anew on each
    // path of a branch) are free for others.
    struct Run {
        int32_t first;
        int32_t last;
    };
    // They are appended to `runs`: the runs of all registers of a long program then share one block.
    void occupied(int32_t reg, std::vector<Run>& runs) const;

    // Whether `reg` may still be read once the entry at `position` has run (the position may be the end).
    bool liveAfter(int32_t reg, int32_t position) const;

private:
    bool reads(int32_t position, int32_t reg) const;
    bool writes(int32_t position, int32_t reg) const;
    // Visits each position where `reg` is live on entry; `visit` returns false to stop the walk.
    template <typename Visit>
    void walkLive(int32_t reg, Visit visit) const;

    const RegisterTable& table_;
    // Taken in one pass to count and one to fill: the predecessors of each position, and the positions
    // that read and that write each register, ascending.
    CompressedRows predecessors_;
    CompressedRows readers_;
    CompressedRows writers_;
    // Scratch of a query: the walk that last reached each position, the positions still to visit and the
    // positions a register occupies.
    mutable std::vector<int32_t> mark_;
    mutable int32_t walk_ = 0;
    mutable std::vector<int32_t> pending_;
    mutable std::vector<int32_t> positions_;
};

}  // namespace kelvor
