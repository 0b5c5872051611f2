#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvor {

// Placeholder ("$name$") to replacement text; values are inserted as they stand, never expanded again.
class ReplaceParamMap : public std::map<std::string, std::string> {
public:
    ReplaceParamMap() = default;
    ReplaceParamMap(const std::string& name, const std::string& text);
};

void setReplaceParam(ReplaceParamMap& map, const std::string& name, const std::string& text);
void setReplaceParam(ReplaceParamMap& map, const std::string& name, uint64_t number);

// A placeholder runs from a dollar sign to the next dollar sign after at least one character; matches do
// not overlap. Placeholders missing from the map stay as they are.
void replaceParamsInPlace(const ReplaceParamMap& map, std::string& text);
std::string replaceParams(const ReplaceParamMap& map, std::string text);

}  // namespace kelvor
