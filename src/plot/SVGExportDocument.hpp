#pragma once

#include <cstdint>
#include <ostream>

namespace kelvor {

struct PageServices;

// A standalone SVG file of exported plots: the constructor writes the head with the theme's style sheet
// and the background, the destructor the end.
class SVGExportDocument {
public:
    SVGExportDocument(std::ostream& out, int32_t width, int32_t height, int32_t theme,
                      const PageServices& page);
    SVGExportDocument(const SVGExportDocument&) = delete;
    SVGExportDocument& operator=(const SVGExportDocument&) = delete;
    ~SVGExportDocument();

    // The style sheet used when the theme's own cannot be read: theme 1 dark, every other light.
    static void writeBuiltInStyle(std::ostream& out, int32_t theme);

private:
    std::ostream& out_;
};

}  // namespace kelvor
