/*
 * Fills and queries the result of evaluating one syntax node. The setValue overloads all build one
 * EvalResultValue and end in the first of them, which discards earlier values.
 */
#include "awg/EvalResults.hpp"

namespace kelvor {

EvalResultsPtr makeEvalResults() {
    return std::make_shared<EvalResults>();
}

void EvalResults::setCodeElementId(int32_t id) {
    codeElementId = id;
    asmList.forEach([id](Asm& entry) { entry.elementId = id; });
}

void EvalResults::setValue(EvalResultValue value) {
    values.assign(1, std::move(value));
}

void EvalResults::setValue(const std::string& text) {
    setValue(EvalResultValue(STRING, SUBTYPE_NONE, Value(text), -1));
}

void EvalResults::setValue(const Value& constant) {
    setValue(EvalResultValue(CONST, SUBTYPE_NONE, constant, -1));
}

// An integer literal does not come here: setValue(5) matches the int32_t overload and sets the
// type to 5, while setValue(5.0) stores a constant.
void EvalResults::setValue(double constant) {
    setValue(Value(constant));
}

void EvalResults::setValue(int32_t type, int32_t reg) {
    setValue(EvalResultValue(type, SUBTYPE_NONE, Value(), reg));
}

void EvalResults::setValue(int32_t type, const Value& value, int32_t reg) {
    setValue(EvalResultValue(type, SUBTYPE_NONE, value, reg));
}

void EvalResults::setValue(int32_t type, int32_t subType, const Value& value, int32_t reg) {
    setValue(EvalResultValue(type, subType, value, reg));
}

Value EvalResults::lastValue() const {
    return values.empty() ? Value() : values.back().value;
}

int32_t EvalResults::singleVarType() const {
    return values.size() == 1 ? values.front().type : NOTYPE;
}

int32_t EvalResults::singleSubType() const {
    return values.size() == 1 ? values.front().subType : SUBTYPE_NONE;
}

// 0 means no value at all; a value without a register gives -1.
int32_t EvalResults::lastRegister() const {
    return values.empty() ? 0 : values.back().reg;
}

}  // namespace kelvor
