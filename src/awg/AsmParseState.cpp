#include "awg/AsmParseState.hpp"

namespace kelvor::detail {

void AsmLabelTable::define(int32_t address, const std::string& name) {
    labels_.push_back({address, name});
    firstByName_.emplace(labels_.back().name, &labels_.back());
}

const AsmLabel* AsmLabelTable::find(std::string_view name) const {
    const auto found = firstByName_.find(name);
    return found == firstByName_.end() ? nullptr : found->second;
}

int32_t AsmLabelTable::addReference(std::string name) {
    references_.push_back(std::move(name));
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
