#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

// A text label on a background of full blocks, one block fewer than the text has characters (a numeric
// character reference counts as one).
struct MarkerLabel {
    MarkerLabel(std::string labelId, std::string labelText, int32_t column, int32_t row, std::string textAnchor)
        : id(std::move(labelId)), text(std::move(labelText)), x(column), y(row), anchor(std::move(textAnchor)) {}

    std::string toSvg() const;
    std::string backgroundText() const;

    std::string id;
    std::string text;
    int32_t x;
    int32_t y;
    std::string anchor;
};

inline std::ostream& operator<<(std::ostream& out, const MarkerLabel& label) {
    return out << label.toSvg();
}

}  // namespace kelvor
