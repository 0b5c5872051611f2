#pragma once

#include <cstdint>
#include <string>

namespace kelvor::detail {

// The unit index a page element names by the digits that end its id ("sigout2" is output 2); -1 when the
// id ends in none or they do not fit.
int32_t controlIndexFromId(const std::string& elementId);

// Kept once known; asked again while the id names none.
class ControlIndex {
public:
    int32_t of(const std::string& elementId) {
        if (index < 0) {
            index = controlIndexFromId(elementId);
        }
        return index;
    }

private:
    int32_t index = -1;
};

}  // namespace kelvor::detail
