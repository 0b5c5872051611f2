/*
 * Streams one element straight to the output, with no buffering, so calls must come in document
 * order: attributes, endStartTag, content, destruction. Two flags carry the state: open_ means an
 * end is still owed, startTagClosed_ that attributes are over. A nested writer has to be destroyed
 * before the one around it.
 */
#include "plot/SVGElementWriter.hpp"

#include <cmath>
#include <utility>

namespace kelvor {

SVGElementWriter::SVGElementWriter(std::string name, bool selfClosing, std::ostream& out, bool open)
    : name_(std::move(name)), selfClosing_(selfClosing), out_(out), open_(open) {
    if (open_) {
        out_ << "<" << name_;
    }
}

SVGElementWriter::SVGElementWriter(std::ostream& out, bool open) : SVGElementWriter("g", false, out, open) {}

SVGElementWriter::~SVGElementWriter() {
    if (!open_) {
        return;
    }
    // A start tag nobody ended is ended here: an element left as "<rect ...</rect>" stops the page's
    // XML reader.
    if (!startTagClosed_ && selfClosing_) {
        out_ << " />\n";
        return;
    }
    if (!startTagClosed_) {
        out_ << ">";
    }
    out_ << "</" << name_ << ">\n";
}

SVGElementWriter::SVGElementWriter(std::ostream& out, const Rect& corners)
    : SVGElementWriter("rect", true, out, true) {
    // The corners may come in either order: x1=30 and x2=10 give x=10 and width=20.
    addAttribute("x", std::fmin(corners.x1, corners.x2));
    addAttribute("y", std::fmin(corners.y1, corners.y2));
    addAttribute("width", std::fabs(corners.x2 - corners.x1));
    addAttribute("height", std::fabs(corners.y2 - corners.y1));
}

SVGElementWriter SVGElementWriter::openRect(std::ostream& out, double x1, double y1, double x2, double y2) {
    // Copying is deleted, so this must return a temporary built directly in the caller's object;
    // returning a named local would not compile.
    return SVGElementWriter(out, Rect{x1, y1, x2, y2});
}

SVGElementWriter& SVGElementWriter::addAttribute(const std::string& name, const std::string& value) {
    if (open_ && !startTagClosed_) {
        out_ << " " << name << "=\"" << value << "\"";
    }
    return *this;
}

SVGElementWriter& SVGElementWriter::addAttribute(const std::string& name, double value) {
    if (open_ && !startTagClosed_) {
        out_ << " " << name << "=\"" << value << "\"";
    }
    return *this;
}

SVGElementWriter& SVGElementWriter::addTranslate(int32_t x, int32_t y) {
    if (open_ && !startTagClosed_) {
        out_ << " transform=\"translate(" << x << "," << y << ")\"";
    }
    return *this;
}

// Needed before any child content, which would otherwise land inside the start tag. Repeated calls
// do nothing.
void SVGElementWriter::endStartTag() {
    if (!open_ || startTagClosed_) {
        return;
    }
    if (selfClosing_) {
        out_ << " /";
        // The element is complete here, so the destructor must not add an end tag.
        open_ = false;
    }
    out_ << ">\n";
    startTagClosed_ = true;
}

}  // namespace kelvor
