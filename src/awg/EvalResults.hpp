#pragma once

#include "awg/AsmCode.hpp"
#include "awg/ComponentException.hpp"
#include "awg/Value.hpp"
#include "awg/VarType.hpp"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

struct Node;
struct Waveform;

// Sub-type codes carried beside a VarType.
enum SubType : int32_t {
    SUBTYPE_NONE = 0,
    SUBTYPE_BOOL = 17,
    // A user-function parameter whose value is not known while the body is compiled at its definition.
    SUBTYPE_PARAMETER = 19,
    // One sample of a waveform selected by indexing.
    SUBTYPE_SAMPLE = 20,
};

struct EvalResultValue {
    EvalResultValue() = default;
    // A constant: CONST, no register.
    EvalResultValue(Value constant) : type(CONST), value(std::move(constant)) {}
    EvalResultValue(int32_t valueType, int32_t valueSubType, Value content, int32_t valueRegister)
        : type(valueType), subType(valueSubType), value(std::move(content)), reg(valueRegister) {}

    int32_t type = NOTYPE;
    int32_t subType = SUBTYPE_NONE;
    Value value;
    int32_t reg = -1;
};

// What evaluating one syntax node gives: its values, its code and the facts the enclosing handlers need.
struct EvalResults {
    std::vector<EvalResultValue> values;
    AsmCode asmList;
    bool hasReturned = false;
    // Head of a chain of flow nodes linked through next.
    std::shared_ptr<Node> node;
    std::shared_ptr<Waveform> waveform;
    std::string code;
    int32_t codeElementId = -1;

    void addAsm(Asm entry) { asmList.push_back(std::move(entry)); }
    void addAsmList(const AsmList& entries) { asmList.append(entries); }
    void addAsmList(const AsmCode& entries) { asmList.append(entries); }
    // Entries of code that is not needed afterwards move.
    void addAsmList(AsmList&& entries) { asmList.append(std::move(entries)); }
    void addAsmList(AsmCode&& entries) { asmList.append(std::move(entries)); }
    // Tags the result and every entry present now.
    void setCodeElementId(int32_t id);

    // Each replaces the values by exactly one.
    void setValue(EvalResultValue value);
    void setValue(const std::string& text);
    void setValue(const char* text) { setValue(std::string(text)); }
    void setValue(const Value& constant);
    void setValue(double constant);
    void setValue(int32_t type, int32_t reg = -1);
    void setValue(int32_t type, const Value& value, int32_t reg = -1);
    void setValue(int32_t type, int32_t subType, const Value& value, int32_t reg = -1);

    // The Value of the last value; the empty Value when there is none.
    Value lastValue() const;
    // The VarType / sub-type of the only value; 0 unless there is exactly one.
    int32_t singleVarType() const;
    int32_t singleSubType() const;
    // The register of the last value; 0 when there is none.
    int32_t lastRegister() const;
    bool isSingle(int32_t type) const { return singleVarType() == type; }
    // A single CONST or CVAR.
    bool isConstant() const { return isSingle(CONST) || isSingle(CVAR); }
};

using EvalResultsPtr = std::shared_ptr<EvalResults>;

EvalResultsPtr makeEvalResults();

// Ends a failed compile: "SYNTAX ERROR", "INTERNAL ERROR" or a prefetch error's text.
class CompilerException : public ComponentException {
public:
    explicit CompilerException(std::string message = {}) : ComponentException(std::move(message), "Compiler Exception") {}
};

}  // namespace kelvor
