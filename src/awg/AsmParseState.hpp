#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvor::detail {

struct AsmOperand {
    enum Kind : int32_t { Register, Number, LabelReference };
    Kind kind;
    int32_t value = 0;
    std::string label;  // a reference keeps the colon, as label names do
};

// One instruction as the first pass reads it.
struct AsmRecord {
    uint32_t opcode = 0;
    int32_t address = 0;
    int32_t sourceLine = 0;
    std::vector<AsmOperand> operands;
};

struct AsmLabel {
    int32_t address;
    std::string name;
};

// The label table in definition order, with the first address of every name.
class AsmLabelTable {
public:
    void define(int32_t address, const std::string& name);
    const AsmLabel* find(const std::string& name) const;
    const std::vector<AsmLabel>& labels() const { return labels_; }
    void clear();

private:
    std::vector<AsmLabel> labels_;
    std::unordered_map<std::string, std::size_t> firstByName_;
};

// The assembler's process-wide parse state, guarded by compileMutex().
struct AsmParseState {
    AsmLabelTable labels;
    int32_t instructionCounter = 0;
    int32_t parseLineCounter = 0;
    bool errorFlag = false;
};

AsmParseState& asmParseState();

// The outcome of parsing one line: its instruction, if it holds one.
struct AsmLineResult {
    std::unique_ptr<AsmRecord> record;
};

}  // namespace kelvor::detail
