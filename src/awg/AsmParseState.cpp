#include "awg/AsmParseState.hpp"

namespace kelvor::detail {

void AsmLabelTable::define(int32_t address, const std::string& name)
{
    firstByName_.emplace(name, labels_.size());
    labels_.push_back({address, name});
}

const AsmLabel* AsmLabelTable::find(const std::string& name) const
{
    const auto found = firstByName_.find(name);
    return found == firstByName_.end() ? nullptr : &labels_[found->second];
}

void AsmLabelTable::clear()
{
    labels_.clear();
    firstByName_.clear();
}

AsmParseState& asmParseState()
{
    static AsmParseState state;
    return state;
}

}  // namespace kelvor::detail
