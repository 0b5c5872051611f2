#pragma once

#include "awg/Asm.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace kelvor {

// The code of one evaluated syntax node while the program is generated. Code is joined in program
// order, but a node's code is often a short piece in front of a long one (a call's arguments before its
// body, a statement before the rest of a list). Joining always moves the shorter side only: entries put
// in front go onto a reversed head, so a chain of calls 6000 deep moves no level's code again.
// A value type; not shared between threads.
class AsmCode {
public:
    AsmCode() = default;
    // Not explicit: a list built by AsmCommands becomes code as it stands.
    AsmCode(AsmList entries) : tail_(std::move(entries)) {}

    std::size_t size() const { return head_.size() + tail_.size(); }
    bool empty() const { return head_.empty() && tail_.empty(); }
    void clear();
    // Room for entries appended later.
    void reserve(std::size_t entries);

    // The entry at a position in program order.
    Asm& operator[](std::size_t index);
    const Asm& operator[](std::size_t index) const;

    void push_back(Asm entry) { tail_.push_back(std::move(entry)); }
    void append(const AsmList& entries) { tail_.insert(tail_.end(), entries.begin(), entries.end()); }
    void append(AsmList&& entries);
    void append(const AsmCode& code);
    void append(AsmCode&& code);
    // Puts `code` in front of this code.
    void prepend(AsmCode&& code);
    // Puts `entries` in front of this code, in their own buffer: the code moves now (while it is short),
    // so that the entries lead the list as it grows and taking it later moves nothing.
    void lead(AsmList&& entries);

    // Appends part `partNumber` (from 1) of `parts` in all, such as a statement of a list. When the code
    // outgrows its room, room for all parts is taken at once, projected from the parts so far: a long
    // list then moves its entries about once, and no part waits beside the joined code for a join.
    void appendPart(AsmCode&& part, std::size_t partNumber, std::size_t parts);

    // The entries in program order; the code is empty afterwards.
    AsmList take();

    template <typename Visit>
    void forEach(Visit&& visit) {
        for (auto entry = head_.rbegin(); entry != head_.rend(); ++entry) {
            visit(*entry);
        }
        for (Asm& entry : tail_) {
            visit(entry);
        }
    }
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (auto entry = head_.rbegin(); entry != head_.rend(); ++entry) {
            visit(*entry);
        }
        for (const Asm& entry : tail_) {
            visit(entry);
        }
    }

private:
    // Moves the entries of `code` in front of this code's, onto the head.
    void pushInFront(AsmCode&& code);

    // The first entries, last one first: entries put in front are appended here.
    AsmList head_;
    AsmList tail_;
};

}  // namespace kelvor
