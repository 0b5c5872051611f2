#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "session/RootParameterGroup.hpp"

namespace kelvor {

class Device;

// The column toggles of the instrument page ("/local/sigincol" ...) and one amplitude selection per
// signal output of the connected device ("/local/outampsel/<n>").
class ColumnParameters : public RootParameterGroup {
public:
    ColumnParameters(const PageServices& pageServices, RootParameterTable& table, const Device& device);

    void registerParameters();
    // One selection per signal output of the connected device; those of an earlier device stay.
    void addOutputSelections();
    std::size_t outputSelectionCount() const { return outputSelections_.size(); }
    int64_t outputSelection(std::size_t index) const;

private:
    const Device& device_;
    std::vector<std::shared_ptr<LocalParameterInt>> outputSelections_;
};

}  // namespace kelvor
