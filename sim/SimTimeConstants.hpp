#pragma once

#include "sim/SimNode.hpp"

#include <optional>
#include <string>

#include "module/DAQBwTc.hpp"

namespace kelvor {

// A simulated instrument's filters take only the time constants its family's register codes give: a
// written time constant is rounded as the instrument would.
class SimTimeConstants {
public:
    // No rounding for a device type of no known family.
    explicit SimTimeConstants(const std::string& deviceType);

    // Rounds the value of a filter time-constant node; other nodes stay as they are.
    void apply(SimNode& node) const;

private:
    std::optional<HwTimeConstant> rules_;
};

}  // namespace kelvor
