#include "awg/AsmCode.hpp"

#include <iterator>

namespace kelvor {

void AsmCode::clear() {
    head_.clear();
    tail_.clear();
}

void AsmCode::shrinkToFit() {
    head_.shrink_to_fit();
    tail_.shrink_to_fit();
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

void AsmCode::pushInFront(AsmCode&& code) {
    // The head holds the first entry last: the last entry of `code` goes on first.
    head_.insert(head_.end(), std::make_move_iterator(code.tail_.rbegin()),
                 std::make_move_iterator(code.tail_.rend()));
    head_.insert(head_.end(), std::make_move_iterator(code.head_.begin()),
                 std::make_move_iterator(code.head_.end()));
    code.clear();
}

AsmCode AsmCode::join(std::vector<AsmCode>&& parts) {
    if (parts.empty()) {
        return {};
    }
    std::size_t longest = 0;
    std::size_t before = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        total += parts[i].size();
        if (parts[i].size() > parts[longest].size()) {
            longest = i;
        }
    }
    for (std::size_t i = 0; i < longest; ++i) {
        before += parts[i].size();
    }
    AsmCode joined = std::move(parts[longest]);
    joined.head_.reserve(joined.head_.size() + before);
    joined.tail_.reserve(total - before - joined.head_.size() + asmFrameHeadroom);
    for (std::size_t i = longest; i-- > 0;) {
        joined.pushInFront(std::move(parts[i]));
        parts[i] = AsmCode();
    }
    for (std::size_t i = longest + 1; i < parts.size(); ++i) {
        joined.append(std::move(parts[i]));
        parts[i] = AsmCode();
    }
    return joined;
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
