#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvor::detail {

// A register or number, or a label reference as the index of its name in the label table. Numbers keep
// what was written, so the encoder refuses those beyond 32 bits instead of wrapping them.
struct AsmOperand {
    enum Kind : int32_t { Register, Number, LabelReference };
    Kind kind = Number;
    int64_t value = 0;
};

// The operands of one instruction. No encoding reads past the third, so only the count of the others is
// kept; an instruction then needs no allocation of its own.
class AsmOperands {
public:
    static constexpr std::size_t kept = 3;

    void push_back(AsmOperand operand) {
        if (count_ < kept) {
            operands_[count_] = std::move(operand);
        }
        ++count_;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // index < kept
    const AsmOperand& operator[](std::size_t index) const { return operands_[index]; }

private:
    std::array<AsmOperand, kept> operands_{};
    std::size_t count_ = 0;
};

// One instruction as the first pass reads it.
struct AsmRecord {
    uint32_t opcode = 0;
    int32_t address = 0;
    int32_t sourceLine = 0;
    AsmOperands operands;
};

// Text of a label or name token: a view of the assembler's own copy of the source. Plain data, as the
// parser's value union needs.
struct AsmText {
    const char* data;
    std::size_t size;

    std::string_view view() const { return {data, size}; }
};

// A label with its colon, as it stands in the source.
struct AsmLabel {
    int32_t address;
    std::string_view name;
};

// The label table in definition order, with the first address of every name, and the names that
// instructions refer to. Names are views of the assembler's copy of the source.
class AsmLabelTable {
public:
    // The name keeps its colon.
    void define(int32_t address, std::string_view name);
    // Names without the colon, as instructions write them.
    const AsmLabel* find(std::string_view name) const;
    int32_t addReference(std::string_view name);
    std::string_view reference(int32_t index) const { return references_[static_cast<std::size_t>(index)]; }
    const std::vector<AsmLabel>& labels() const { return labels_; }
    void clear();

private:
    std::vector<AsmLabel> labels_;
    // Name without colon to the index of its first definition in labels_.
    std::unordered_map<std::string_view, std::size_t> firstByName_;
    std::vector<std::string_view> references_;
};

// The assembler's process-wide parse state, guarded by compileMutex().
struct AsmParseState {
    AsmLabelTable labels;
    int32_t instructionCounter = 0;
    int32_t parseLineCounter = 0;
    bool errorFlag = false;
};

AsmParseState& asmParseState();

// The outcome of parsing one line: its instruction, if it holds one, and the operands read so far.
struct AsmLineResult {
    std::optional<AsmRecord> record;
    AsmOperands operands;
};

}  // namespace kelvor::detail
