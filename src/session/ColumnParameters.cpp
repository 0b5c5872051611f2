/*
 * Registers the page's column toggles and its amplitude selections, and keeps the selections so
 * that they can be read by output number. addOutputSelections may run again when a device has more
 * outputs: it goes on from the number already held, so no path is added twice.
 */
#include "session/ColumnParameters.hpp"

#include <string>
#include <utility>

#include "model/Device.hpp"
#include "model/ReplaceParams.hpp"

namespace kelvor {

ColumnParameters::ColumnParameters(const PageServices& pageServices, RootParameterTable& table,
                                   const Device& device)
    : RootParameterGroup(pageServices, table), device_(device) {}

void ColumnParameters::registerParameters() {
    // Each path comes with its initial toggle value.
    const std::pair<const char*, int64_t> columns[] = {
        {"/local/sigincol", 0},        {"/local/outampcol", 0},     {"/local/sigoutcol", 0},
        {"/local/trigcol", 1},         {"/local/phasecol", 1},      {"/local/devmoncol", 0},
        {"/local/devstatcol", 0},      {"/local/devpresetscol", 0}, {"/local/auxoutprogcol", 1},
        {"/local/auxoutlimitscol", 1}, {"/local/cfgsessioncol", 1}, {"/local/modgencol", 1},
        {"/local/modphasecol", 1},     {"/local/tcbw", 0},
    };
    for (const auto& [path, initial] : columns) {
        add<LocalParameterInt>(path, initial);
    }
    addOutputSelections();
}

void ColumnParameters::addOutputSelections() {
    // The device may gain outputs while this runs, so the count is asked at every step.
    for (std::size_t n = outputSelections_.size(); n < device_.featureCount(Feature_enum::sigouts); ++n) {
        // For n = 2 the path is "/local/outampsel/2".
        const std::string path = replaceParams(ReplaceParamMap("sigoutindex", std::to_string(n)),
                                               "/local/outampsel/$sigoutindex$");
        // Appending in order keeps the vector index equal to the number in the path, which
        // outputSelection relies on.
        outputSelections_.push_back(add<LocalParameterInt>(path, int64_t{0}));
    }
}

int64_t ColumnParameters::outputSelection(std::size_t index) const {
    // An index past the held selections raises std::out_of_range.
    return outputSelections_.at(index)->get();
}

}  // namespace kelvor
