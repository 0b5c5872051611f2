/*
 * Frames exported plots as a self-contained SVG document whose look comes from an embedded style
 * sheet. Construction writes everything up to the background, the plots then stream their markup
 * to the same output, and destruction closes the root element. The style comes from the theme's
 * configured CSS file, or from a built-in sheet with the colours of the chosen theme.
 */
#include "plot/SVGExportDocument.hpp"

#include "base/FileContents.hpp"
#include "base/WebServerProperties.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "plot/SVGData.hpp"

#include <string>

namespace kelvor {

namespace {

constexpr int32_t kDarkTheme = 1;

// Hex digits without the leading #, which the style text supplies where it inserts them.
struct StyleColours {
    const char* background;
    const char* foreground;
    const char* legend;
    const char* mainGrid;
    const char* subGrid;
};

constexpr StyleColours kDark{"000", "fff", "171717", "666", "4a4a4a"};
constexpr StyleColours kLight{"fff", "000", "E6E6E6", "a3a3a3", "afafaf"};

// Returns false when there is no UI configuration, no file name for the theme or the file cannot
// be read. The caller then ignores style and writes the built-in sheet.
bool readThemeStyle(const PageServices& page, int32_t theme, std::string& style) {
    if (!page.rules.uiConfig) {
        return false;
    }
    const std::string& file = page.rules.uiConfig->getThemeCssFile(theme);
    return !file.empty() && readWholeFile(page.settings.server.getResourceFilePath(file), style);
}

}  // namespace

SVGExportDocument::SVGExportDocument(std::ostream& out, int32_t width, int32_t height, int32_t theme,
                                     const PageServices& page)
    : out_(out) {
    // The viewBox has the pixel size, so one unit is one pixel, but its origin of 0.5 shifts the
    // drawing half a pixel left and up. A 1px vertical line at x=10 would span 9.5 to 10.5;
    // shifted, it fills exactly the pixel from 9 to 10.
    out_ << "<svg xmlns=\"" << SVGData::kSvgNamespace << "\" xmlns:xlink=\"" << SVGData::kXlinkNamespace
         << "\" version=\"1.2\" preserveAspectRatio=\"xMinYMin meet\" baseProfile=\"tiny\"  width=\"" << width
         << "px\" height=\"" << height << "px\" viewBox=\"0.5 0.5 " << width << " " << height << "\">\n";
    out_ << "<desc>SVG created by qoAPI of Norvale AG</desc>\n";
    // CDATA lets the style text go in verbatim, without escaping characters such as & or <.
    out_ << "<defs>\n<style type=\"text/css\"><![CDATA[\n";
    std::string style;
    if (readThemeStyle(page, theme, style)) {
        out_ << style;
    } else {
        writeBuiltInStyle(out_, theme);
    }
    out_ << "]]></style>\n</defs>";
    // Written before any plot content because SVG paints in document order: later, it would cover
    // the plots. Its fill comes from the svg-innerBg rule of the style sheet.
    out_ << "<rect class=\"svg-innerBg\" x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
         << "\" />\n";
}

// The stream is held by reference and must outlive this object, which still writes to it here.
SVGExportDocument::~SVGExportDocument() {
    out_ << "</svg>\n";
}

void SVGExportDocument::writeBuiltInStyle(std::ostream& out, int32_t theme) {
    const StyleColours& c = theme == kDarkTheme ? kDark : kLight;
    // Class selectors outrank plain element selectors whatever their order, so path.mgrid keeps
    // its grid colour although path sets the foreground, and path.marker-peak is filled despite
    // fill:none on path.
    out << "svg * { pointer-events: none; font-size:10pt;}\n"
        << "polyline, line, path, rect, g, svg, image {shape-rendering: optimizeSpeed; image-rendering: "
           "auto; "
           "color-rendering: auto; }\n"
        << "polyline.cursor-line, .close-btn-bg + path { shape-rendering: crispEdges; }\n"
        << ".wave { shape-rendering: auto;}\n"
        << "rect.eventrect, .eventsonly { fill:none; stroke: none;  } /* click handler rectangle styling */\n"
        << "polyline.cursor-line{ stroke-dasharray:10px,2px; stroke-width:1px; }\n"
        << "path.mgrid{ stroke-dasharray: 2,2; }\n"
        << "path.sgrid{ stroke-dasharray: 1,4; }\n"
        << "path.mgrid.solid, path.sgrid.solid { stroke-dasharray: none; }\n"
        << "text, tspan.explabel { font-family: Arial, Helvetica, sans-serif; font-size: 1em; cursor: "
           "default; } "
           "/* general text styling */\n"
        << "tspan.explabel{ font-size: 0.7em; }\n"
        << "rect.svg-outerBg {fill: none; stroke: none; }  /* background of the plot */\n"
        << "rect.svg-fade { fill: #" << c.background << ";}\n"
        << "rect.svg-innerBg, rect.svg-ghosted  {fill: #" << c.background << "; stroke: none; }\n"
        << "rect.svg-border {fill: none; stroke: #" << c.foreground << "; }\n"
        << "rect.dragbox, rect#zoomRect { stroke:#008aff;  stroke-opacity:0.5; fill:#008aff; "
           "fill-opacity:0.2; } "
           "/* curser and navig touch rect*/\n"
        << "rect.dragbox:hover {stroke-opacity:0.6; fill-opacity:0.15;}\n"
        << "rect.legendrect { fill: #" << c.legend << "; fill-opacity:0.8; stroke: none; }\n"
        << "path, polyline.cursor-line, polyline.basemarker, line { stroke:#" << c.foreground
        << "; fill:none; } /* line color */\n"
        << "path.mgrid{ stroke: #" << c.mainGrid << ";} /* styling for main grid*/\n"
        << "path.sgrid{ stroke: #" << c.subGrid << ";} /* styling for sub-grid*/\n"
        << "path.marker-peak { fill: #" << c.foreground << "; }\n"
        << "polyline.stripe-band { fill: #" << c.foreground << "; fill-opacity: 0.12; stroke: none; }\n"
        << "polyline.stripe-trace { stroke: #" << c.foreground << "; }\n"
        << "text { fill: #" << c.foreground
        << "; }  /* make all text with the same color except the legend text */\n";
}

}  // namespace kelvor
