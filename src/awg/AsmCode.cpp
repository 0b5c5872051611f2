#include "awg/AsmCode.hpp"

#include <algorithm>
#include <iterator>

namespace kelvor {

void AsmCode::clear() {
    head_.clear();
    tail_.clear();
}

void AsmCode::reserve(std::size_t entries) {
    if (entries > head_.size()) {
        tail_.reserve(entries - head_.size());
    }
}

Asm& AsmCode::operator[](std::size_t index) {
    return index < head_.size() ? head_[head_.size() - 1 - index] : tail_[index - head_.size()];
}

const Asm& AsmCode::operator[](std::size_t index) const {
    return index < head_.size() ? head_[head_.size() - 1 - index] : tail_[index - head_.size()];
}

void AsmCode::append(AsmList&& entries) {
    append(AsmCode(std::move(entries)));
}

void AsmCode::append(const AsmCode& code) {
    tail_.insert(tail_.end(), code.head_.rbegin(), code.head_.rend());
    tail_.insert(tail_.end(), code.tail_.begin(), code.tail_.end());
}

void AsmCode::append(AsmCode&& code) {
    if (code.size() > size()) {
        code.pushInFront(std::move(*this));
        *this = std::move(code);
        return;
    }
    tail_.insert(tail_.end(), std::make_move_iterator(code.head_.rbegin()),
                 std::make_move_iterator(code.head_.rend()));
    tail_.insert(tail_.end(), std::make_move_iterator(code.tail_.begin()),
                 std::make_move_iterator(code.tail_.end()));
    code.clear();
}

void AsmCode::prepend(AsmCode&& code) {
    if (code.size() > size()) {
        code.append(std::move(*this));
        *this = std::move(code);
        return;
    }
    pushInFront(std::move(code));
}

void AsmCode::lead(AsmList&& entries) {
    entries.reserve(entries.size() + size() + asmFrameHeadroom);
    forEach([&entries](Asm& entry) { entries.push_back(std::move(entry)); });
    head_.clear();
    tail_ = std::move(entries);
}

void AsmCode::pushInFront(AsmCode&& code) {
    // The head holds the first entry last: the last entry of `code` goes on first.
    head_.insert(head_.end(), std::make_move_iterator(code.tail_.rbegin()),
                 std::make_move_iterator(code.tail_.rend()));
    head_.insert(head_.end(), std::make_move_iterator(code.head_.begin()),
                 std::make_move_iterator(code.head_.end()));
    code.clear();
}

void AsmCode::appendPart(AsmCode&& part, std::size_t partNumber, std::size_t parts) {
    const std::size_t needed = tail_.size() + part.size();
    // A part longer than the code takes the code in front instead (append): its own room serves.
    if (part.size() <= size() && tail_.capacity() < needed) {
        // An eighth more than projected, and at least half as much again as now, so that programs whose
        // later parts are longer grow geometrically still.
        const std::size_t projected = (size() + part.size()) * parts / std::max<std::size_t>(partNumber, 1);
        const std::size_t room =
            std::max({projected + projected / 8 - head_.size(), tail_.capacity() * 3 / 2, needed}) + asmFrameHeadroom;
        if (head_.empty()) {
            tail_.reserve(room);
        } else {
            // The entries move anyway: the head goes in front of them, so that taking the code later does
            // not move them all again.
            AsmList grown;
            grown.reserve(room + head_.size());
            forEach([&grown](Asm& entry) { grown.push_back(std::move(entry)); });
            head_.clear();
            tail_ = std::move(grown);
        }
    }
    append(std::move(part));
}

AsmList AsmCode::take() {
    // A tail with room for all takes the head in place: a long program is not held twice.
    if (tail_.capacity() >= size()) {
        tail_.insert(tail_.begin(), std::make_move_iterator(head_.rbegin()),
                     std::make_move_iterator(head_.rend()));
        head_.clear();
        return std::move(tail_);
    }
    AsmList entries;
    entries.reserve(size() + asmFrameHeadroom);
    forEach([&entries](Asm& entry) { entries.push_back(std::move(entry)); });
    clear();
    return entries;
}

}  // namespace kelvor
