/*
 * Renders a label as two SVG text elements, a row of blocks and then the text itself. SVG paints
 * in document order, so the blocks must come first to lie behind the text.
 */
#include "wave/MarkerLabel.hpp"

#include <regex>

namespace kelvor {

std::string MarkerLabel::backgroundText() const {
    static const std::regex reference("&#([0-9]*);");
    // Each reference shrinks to one character so that it counts once: "&#916;X1" becomes "xX1" and
    // gets two blocks.
    const std::string plain = std::regex_replace(text, reference, "x");
    std::string background;
    for (std::size_t i = 1; i < plain.size(); ++i) {
        background += "&#9608;";
    }
    return background;
}

std::string MarkerLabel::toSvg() const {
    // Moves the text 3 units inwards from the anchored edge of its background; a centred label
    // needs no shift.
    const int32_t shift = anchor == "start" ? 3 : anchor == "end" ? -3 : 0;
    std::string svg = "<text class=\"label-bg\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                      "\" text-anchor=\"" + anchor + "\">" + backgroundText() + "</text>\n";
    svg += "<text ";
    // Only the text element carries the id, which keeps it unique; an empty id is left out
    // altogether.
    if (!id.empty()) {
        svg += "id=\"" + id + "\"";
    }
    svg += " x=\"" + std::to_string(x + shift) + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"" + anchor +
           "\">" + text + "</text>\n";
    return svg;
}

}  // namespace kelvor
