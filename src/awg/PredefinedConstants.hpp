#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvor {

struct PredefinedConstant {
    const char* name;
    double value;
    int32_t subType;
};

// The 77 constants every scope knows, in lookup order; "false" is the last. One table serves all scopes.
extern const std::array<PredefinedConstant, 77> predefinedConstants;

// The constant of that exact name, or null.
const PredefinedConstant* findPredefinedConstant(const std::string_view& name);

}  // namespace kelvor
