/*
 * Brackets one object's SVG markup: construction writes the opening tags, destruction the matching
 * closing ones, and whatever is streamed in between lands inside the group.
 */
#include "plot/SVGData.hpp"

#include "ui/ResponseChunk.hpp"

namespace kelvor {

// block_ is declared first, so chunk.depth is read only once that block has been constructed.
SVGData::SVGData(ResponseChunk& chunk, const std::string& id, const std::string& type, bool wrap)
    : block_(chunk, id + "g", type, false), chunk_(chunk), wrap_(wrap), outermost_(chunk.depth == 1) {
    std::ostream& out = chunk_.stream;
    if (outermost_) {
        out << "\n<svg xmlns=\"" << kSvgNamespace << "\" xmlns:xlink=\"" << kXlinkNamespace << "\">\n";
    } else if (wrap_) {
        out << "<g id=\"" << id << "\" transform=\"translate(0)\">\n";
    }
    out << "<g id=\"" << id << "g\">\n";
}

SVGData::~SVGData() {
    std::ostream& out = chunk_.stream;
    out << "</g>\n";
    if (outermost_) {
        out << "</svg>\n";
    } else if (wrap_) {
        out << "</g>\n";
    }
}

std::ostream& SVGData::stream() {
    return chunk_.stream;
}

}  // namespace kelvor
