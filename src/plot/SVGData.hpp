#pragma once

#include "ui/DataBlock.hpp"

#include <ostream>
#include <string>

namespace kelvor {

struct ResponseChunk;

// The scope of one SVG object's output. Outermost on its chunk it is an update fragment that replaces the
// page element "<id>g" with an svg element; nested in another object's fragment it is just the object's
// group (with wrap, inside a translatable group of the object's id).
class SVGData {
public:
    static constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";
    static constexpr const char* kXlinkNamespace = "http://www.w3.org/1999/xlink";

    SVGData(ResponseChunk& chunk, const std::string& id, const std::string& type, bool wrap);
    SVGData(const SVGData&) = delete;
    SVGData& operator=(const SVGData&) = delete;
    virtual ~SVGData();

    std::ostream& stream();

private:
    DataBlock block_;
    ResponseChunk& chunk_;
    bool wrap_;
    bool outermost_;
};

}  // namespace kelvor
