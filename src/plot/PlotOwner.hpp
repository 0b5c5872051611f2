#pragma once

#include <string>

namespace kelvor {

class DAQNodeTree;

// The figure or tab that holds a plot and outlives it.
class PlotOwner {
public:
    // Stands for "${tab}" in saved signal groups.
    virtual std::string getOwnerId() const = 0;
    virtual DAQNodeTree* getNodeTree() = 0;

protected:
    ~PlotOwner() = default;
};

}  // namespace kelvor
