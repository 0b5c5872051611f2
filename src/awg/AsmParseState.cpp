/*
 * Stores labels and the names instructions refer to, so that an operand can carry a plain index
 * and be resolved after later labels are defined. One static object holds this state between
 * calls.
 */
#include "awg/AsmParseState.hpp"

namespace kelvor::detail {

void AsmLabelTable::define(int32_t address, std::string_view name) {
    // emplace leaves an existing entry alone, so a repeated name keeps its first address. The size
    // is taken before the push_back and is therefore the new label's index.
    firstByName_.emplace(name.substr(0, name.size() - 1), labels_.size());
    labels_.push_back({address, name});
}

const AsmLabel* AsmLabelTable::find(std::string_view name) const {
    const auto found = firstByName_.find(name);
    // The pointer goes into the vector and may dangle after the next define or clear.
    return found == firstByName_.end() ? nullptr : &labels_[found->second];
}

int32_t AsmLabelTable::addReference(std::string_view name) {
    references_.push_back(name);
    return static_cast<int32_t>(references_.size() - 1);
}

void AsmLabelTable::clear() {
    labels_.clear();
    firstByName_.clear();
    references_.clear();
}

AsmParseState& asmParseState() {
    static AsmParseState state;
    return state;
}

}  // namespace kelvor::detail
