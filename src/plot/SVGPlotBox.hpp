#pragma once

#include "ui/DataBlock.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class HTMLObjectBase;
class Limit;
class ResponseChunkList;
struct ResponseChunk;

// The scope of one plot's fragment: an XHTML div holding the plot's SVG document, with the outer
// background that takes the plot's events. Outermost on its chunk it is a fragment of type "svg"; the
// closing text is written also when the plot's content throws.
class SVGPlotBox {
public:
    SVGPlotBox(ResponseChunk& chunk, const std::string& id, int32_t width, int32_t height, const Limit& xLimit,
               const Limit& yLimit, bool canvas);
    SVGPlotBox(const SVGPlotBox&) = delete;
    SVGPlotBox& operator=(const SVGPlotBox&) = delete;
    ~SVGPlotBox();

private:
    DataBlock block_;
    ResponseChunk& chunk_;
};

// The inner background (left clear above a raster canvas in canvas mode), the plot's children, then the
// border.
void renderPlotBackground(HTMLObjectBase& plot, const Limit& xLimit, const Limit& yLimit, ResponseChunk& chunk,
                          ResponseChunkList& chunks);

}  // namespace kelvor
