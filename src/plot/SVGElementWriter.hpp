#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

// Writes one SVG element: the start tag with its attributes, then (on destruction) its end tag unless the
// element was closed as an empty one.
class SVGElementWriter {
public:
    // A group; with open, "<g" is written and the start tag stays open for attributes.
    SVGElementWriter(std::ostream& out, bool open);
    SVGElementWriter(const SVGElementWriter&) = delete;
    SVGElementWriter& operator=(const SVGElementWriter&) = delete;
    ~SVGElementWriter();

    // A self-closing rect spanning two corners.
    static SVGElementWriter openRect(std::ostream& out, double x1, double y1, double x2, double y2);

    SVGElementWriter& addAttribute(const std::string& name, const std::string& value);
    SVGElementWriter& addAttribute(const std::string& name, double value);
    SVGElementWriter& addTranslate(int32_t x, int32_t y);
    void endStartTag();
    std::ostream& stream() { return out_; }

private:
    struct Rect {
        double x1, y1, x2, y2;
    };
    SVGElementWriter(std::string name, bool selfClosing, std::ostream& out, bool open);
    SVGElementWriter(std::ostream& out, const Rect& corners);

    std::string name_;
    bool selfClosing_;
    std::ostream& out_;
    bool open_;
    bool startTagClosed_ = false;
};

}  // namespace kelvor
