#pragma once

#include "awg/AsmText.hpp"
#include "awg/Opcodes.hpp"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

struct Node;
class Resources;

// The argument of an instruction (the immediate, user-register number, length or configuration word), or
// none. No instruction takes more than one, so it lives in the entry: a long program's entries would
// otherwise each hold a heap block of four bytes.
class AsmArgs {
public:
    AsmArgs() = default;
    // Not explicit: an emitter assigns `{value}` as to a one-element list.
    AsmArgs(int32_t value) : value_(value), size_(1) {}

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    int32_t front() const { return value_; }
    const int32_t* begin() const { return &value_; }
    const int32_t* end() const { return &value_ + size_; }

private:
    int32_t value_ = 0;
    uint32_t size_ = 0;
};

// The comment of an asm line, held out of line: hardly any entry has one, and an empty string in every
// entry of a long program took a fifth of its size.
class AsmComment {
public:
    AsmComment() = default;
    AsmComment(const AsmComment& other) : text_(copyOf(other.text_)) {}
    AsmComment(AsmComment&&) noexcept = default;
    AsmComment& operator=(const AsmComment& other) {
        if (this != &other) {
            text_ = copyOf(other.text_);
        }
        return *this;
    }
    AsmComment& operator=(AsmComment&&) noexcept = default;
    AsmComment& operator=(std::string text) {
        text_ = text.empty() ? nullptr : std::make_unique<std::string>(std::move(text));
        return *this;
    }
    ~AsmComment() = default;

    bool empty() const { return !text_; }
    std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }

private:
    static std::unique_ptr<std::string> copyOf(const std::unique_ptr<std::string>& text) {
        return text ? std::make_unique<std::string>(*text) : nullptr;
    }

    std::unique_ptr<std::string> text_;
};

// The instruction part of an asm-list entry. regC is read, regA written, regB read and written; -1 is no
// register.
struct AsmCommand {
    AsmOpcode opcode = OP_NO_INSTRUCTION;
    int32_t format = FORMAT_NONE;
    int32_t regC = -1;
    int32_t regA = -1;
    int32_t regB = -1;
    AsmArgs args;
    // A label's "name:", a branch's target label, a runtime message's "e"/"i" and text.
    AsmText text;
    AsmComment comment;

    // One line of asm text (without line feed).
    std::string toString() const;
    // The same line appended to `out`: a long listing then builds no text per line.
    void appendTo(std::string& out) const;
};

// Ids of asm entries: one counter for the process, never reset, so ids stay unique across compiles.
// Guarded by compileMutex().
int32_t nextAsmId();
// Entries built in this process so far.
int64_t asmEntriesBuilt();

// The flow node of a node entry and the scope it was made in, held out of line: one entry in ten or
// more has them, and two shared pointers in every entry took a quarter of a long program's list.
class AsmNodeLink {
public:
    AsmNodeLink() = default;
    AsmNodeLink(const AsmNodeLink& other) : link_(other.link_ ? std::make_unique<Link>(*other.link_) : nullptr) {}
    AsmNodeLink(AsmNodeLink&&) noexcept = default;
    AsmNodeLink& operator=(const AsmNodeLink& other) {
        if (this != &other) {
            link_ = other.link_ ? std::make_unique<Link>(*other.link_) : nullptr;
        }
        return *this;
    }
    AsmNodeLink& operator=(AsmNodeLink&&) noexcept = default;
    ~AsmNodeLink() = default;

    const std::shared_ptr<Node>& node() const { return link_ ? link_->node : none().node; }
    const std::shared_ptr<Resources>& resources() const { return link_ ? link_->resources : none().resources; }
    // An empty node and scope hold no link.
    void set(std::shared_ptr<Node> node, std::shared_ptr<Resources> resources) {
        link_ = node || resources ? std::make_unique<Link>(Link{std::move(node), std::move(resources)}) : nullptr;
    }

private:
    struct Link {
        std::shared_ptr<Node> node;
        std::shared_ptr<Resources> resources;
    };
    static const Link& none() {
        static const Link empty;
        return empty;
    }

    std::unique_ptr<Link> link_;
};

// One entry of an asm list. Copies share node and resources. The small fields stand together: a long
// program holds hundreds of thousands of entries, twice over while its statements' code is joined.
struct Asm {
    explicit Asm(int32_t sourceLine) : id(nextAsmId()), line(sourceLine) {}

    int32_t id;
    int32_t line;
    int32_t elementId = -1;
    // A jump the optimiser must keep even when it targets the next instruction.
    bool flag = false;
    // Where a VAR declared in a block starts anew, its register the only argument: an entry without
    // instruction that only the register liveness reads, so that the value of a loop's pass before does
    // not stay live across the back edge into a pass that declares the variable again.
    bool startsValue = false;
    AsmCommand command;

    // The flow node (empty for ordinary instructions) and the scope current at a node entry.
    const std::shared_ptr<Node>& node() const { return nodeLink_.node(); }
    const std::shared_ptr<Resources>& resources() const { return nodeLink_.resources(); }
    void setNode(std::shared_ptr<Node> node) { nodeLink_.set(std::move(node), resources()); }
    void setNode(std::shared_ptr<Node> node, std::shared_ptr<Resources> resources) {
        nodeLink_.set(std::move(node), std::move(resources));
    }

private:
    AsmNodeLink nodeLink_;
};

using AsmList = std::vector<Asm>;

// Moves source's entries to the end of target. An empty target without room takes source's buffer whole:
// joining the lists of a long program moves no entry twice.
inline void appendEntries(AsmList& target, AsmList&& source) {
    if (target.empty() && target.capacity() < source.size()) {
        target = std::move(source);
    } else {
        target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
    }
}

// Room left behind a joined list for the entries that frame it later (a program's start and closing code,
// a loop's counter and branches), so that they do not move the whole list to fresh memory.
constexpr std::size_t asmFrameHeadroom = 32;

// Inline: the back end's passes ask these of every entry, several times over.
inline bool isBranchOpcode(AsmOpcode opcode) {
    const auto bits = static_cast<uint32_t>(opcode);
    return bits == OP_BRZ || bits == OP_BRNZ || bits == OP_BRGZ;
}
// An entry that a pass removed: it stays in the list without instruction.
inline bool isRemovedEntry(const Asm& entry) {
    return entry.command.opcode == OP_NO_INSTRUCTION;
}
// "brz" on the zero register.
inline bool isUnconditionalJump(AsmOpcode opcode, int32_t regC) {
    return opcode == static_cast<AsmOpcode>(OP_BRZ) && regC == 0;
}
inline bool isUnconditionalJump(const Asm& entry) {
    return isUnconditionalJump(entry.command.opcode, entry.command.regC);
}

}  // namespace kelvor
