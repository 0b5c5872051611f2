#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// One value of the plot math: published under its key, offered in the panel's selects by its label and
// explained by its description.
struct MathProperty {
    std::string key;
    std::string label;
    std::string description;
};

// The property index is the position in the table; settings files store it, so the order is fixed.
using MathPropertyTable = std::vector<MathProperty>;

// The selectors of the plot math. Values are stored in settings files.
namespace MathSelector {
inline constexpr int32_t cursorLoc = 0;
inline constexpr int32_t cursorArea = 1;
inline constexpr int32_t tracking = 2;
inline constexpr int32_t plotArea = 3;
inline constexpr int32_t peak = 4;
inline constexpr int32_t histogram = 5;
inline constexpr int32_t count = 6;
}  // namespace MathSelector

// Path suffixes of one published value.
namespace mathPath {
inline constexpr const char* value = "/value";
inline constexpr const char* unit = "/unit";
inline constexpr const char* rawValue = "/rawvalue";
inline constexpr const char* rawUnit = "/rawunit";
inline constexpr const char* nodeAlias = "/nodealias";
inline constexpr const char* htmlColor = "/htmlcolor";
}  // namespace mathPath

// The selector's table; an empty one, with a warning, for a selector outside 0 to 5. Built once, never
// changed: any thread may read it.
const MathPropertyTable& getMathPropertyTable(int32_t selector);
// The selector's path segment ("/math/peak"); empty, with a warning, for a selector outside 0 to 5.
std::string getMathSelectorPath(int32_t selector);

// The unit published with a value ("count" is published as a plain number, without one): "int" is the y
// unit times the x unit (an invalid y unit stays as it is); keys under "pos/" and "vert/" take the x unit;
// ratios and "thd" are dimensionless; every other key takes the y unit.
std::string mathValueUnit(const std::string& key, const std::string& yUnit, const std::string& xUnit);

}  // namespace kelvor
