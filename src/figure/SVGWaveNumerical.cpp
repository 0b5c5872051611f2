/*
 * Shows a signal's value as text above a one-row image strip. Changes of axis or unit go into the
 * wave's own range and from there to the processor; render then takes in the node's samples with
 * convert and writes text and bar from the processor's state. The chunk's depth decides between
 * writing the whole group and updating its elements by id. The picture travels inside the image
 * element as a data URL or, where binary frames are allowed, in a chunk of its own.
 */
#include "figure/SVGWaveNumerical.hpp"

#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalAxis.hpp"
#include "model/SignalProps.hpp"
#include "node/Node.hpp"
#include "node/NodeTree.hpp"
#include "plot/PNGEncoder.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/TakePlotLimit.hpp"
#include "ui/DataBlock.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/ConverterToWaveNumerical.hpp"
#include "wave/PlotterTimeBase.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kelvor::impl {
namespace {

// What the bar shows before its first strip: one transparent pixel.
constexpr const char* kEmptyBar =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAAXNSR0IArs4c6QAAAA1JREFUCNdj+P//PwMACPwC/lyfz9oAAAAASUVORK5CYII=";

// The value's size grows with the tile's width, within bounds that keep it readable and inside the tile.
std::string fontSize(int32_t valueAxisPixels) {
    // 200 pixels give 200 * 0.007476 + 0.042 = 1.5372, written as "1.54". 100 pixels give 0.7896,
    // raised to 0.93, and 400 give 3.0324, cut to 2.6.
    const double em = std::clamp(valueAxisPixels * 0.007476 + 0.042, 0.93, 2.6);
    char text[16];
    std::snprintf(text, sizeof text, "%0.2f", em);
    return text;
}

}  // namespace

SVGWaveNumerical::SVGWaveNumerical(const std::string& waveId, SVGPlotBase& ownerPlot,
                                   const PathSignalPair& waveSignal)
    : SVGWaveMathBase(waveId, ownerPlot, waveSignal), own(ownerPlot.getXLimit()) {
    renderOrder = kRenderOrder;
    // The range is a copy of the plot's, and changes to it must not call back as if the plot's own
    // axis had changed.
    own.setChangeCallback(nullptr);
    setUpAxis();
    updateLimits();
}

void SVGWaveNumerical::onSignalUnitChanged() {
    setUpAxis();
    updateLimits();
    markChanged();
}

void SVGWaveNumerical::setUpAxis() {
    // The value axis starts as the plot's time axis: a unit the signal does not name is none, not "s".
    own.unit.clear();
    // Without signal properties the axis keeps its copied range and has no unit.
    if (page().rules.signalProps) {
        takeSignalAxis(own, *page().rules.signalProps, plot.instrument().device.getUnitCalculator().get(), signal,
                       SignalAxisRange::fromRule);
    }
}

// Called after each change to own and on each notice of a new y range, so that the processor works
// with the current ones.
void SVGWaveNumerical::updateLimits() {
    processor.setLimits(own, plot.getYLimit());
}

void SVGWaveNumerical::setXLimit(const Limit& limit, bool all) {
    takePlotLimit(own, limit, all);
    updateLimits();
    markChanged();
}

void SVGWaveNumerical::setYLimit(const Limit& /*limit*/, bool /*all*/) {
    // The limit passed in is ignored, as updateLimits reads the y range from the plot.
    updateLimits();
    markChanged();
}

void SVGWaveNumerical::setLatestTimestamp(uint64_t timestamp) {
    moveTimeOrigin(processor, timestamp);
}

// The node passes its samples to the processor through the converter. Without a tree, signal
// properties or a filled node it returns false and leaves the processor as it was.
bool SVGWaveNumerical::convert() {
    DAQNodeTree* tree = plot.getNodeTree();
    if (tree == nullptr || !page().rules.signalProps) {
        return false;
    }
    const auto found = tree->find(signal.path);
    if (found == tree->end() || !found->second || found->second->empty()) {
        return false;
    }
    ConverterToWaveNumerical converter(signal, *page().rules.signalProps);
    converter.processor = &processor;
    found->second->accept(converter);
    return true;
}

std::string SVGWaveNumerical::valueClass() const {
    return processor.statusCode != 0 ? "num-error" : "num-label";
}

std::string SVGWaveNumerical::valueText() const {
    std::ostringstream text;
    // An empty strip means there is no value to show, so the text stays empty.
    if (!processor.strip.empty()) {
        processor.writeText(text);
    }
    return text.str();
}

// An empty strip gets the transparent placeholder. Otherwise the picture is embedded, or with
// binary frames the element has no href and sendBinaryImage delivers the picture.
std::string SVGWaveNumerical::imageElement(bool binaryFrames) const {
    std::ostringstream tag;
    tag << "<image id=\"" << getId() << "i\"";
    if (processor.strip.empty()) {
        tag << " xlink:href=\"" << kEmptyBar << '"';
    } else if (!binaryFrames) {
        tag << " xlink:href=\"" << pngDataUrl(encodePng(image)) << '"';
    }
    // With the value axis at 70 and the tile's top at 40, the bar starts at x 70.5 and y 105.
    // Switching off the aspect ratio lets the single pixel row fill the full width and height.
    tag << " x=\"" << own.screenPosition + 0.5 << "\" y=\"" << plot.getYLimit().screenPosition + kBarTop
        << "\" width=\"" << own.screenSize << "px\" height=\"" << kBarHeight
        << "\" preserveAspectRatio=\"none\"/>\n";
    return tag.str();
}

// Adds two chunks whose order matters: the announcement naming the image element, then the PNG
// bytes. An empty strip sends neither.
void SVGWaveNumerical::sendBinaryImage(ResponseChunkList& chunks) const {
    if (processor.strip.empty()) {
        return;
    }
    { DataBlock announcement(chunks.addChunk(), getId() + "i", "binary", false); }
    const std::vector<unsigned char> png = encodePng(image);
    chunks.addBinaryChunk().stream.write(reinterpret_cast<const char*>(png.data()),
                                         static_cast<std::streamsize>(png.size()));
}

void SVGWaveNumerical::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    extents.fresh = true;
    const bool binaryFrames = chunks.binaryFramesAllowed();
    // Inside the plot the group is written even without data. At depth 0 the text, class and bar
    // are sent only if convert succeeds.
    if (chunk.depth > 0) {
        SVGData data(chunk, getId(), "replace", true);
        std::ostream& out = data.stream();
        out << "<g style=\"font-size:" << fontSize(own.screenSize) << "em;\">";
        // Has to come before valueClass and valueText, which read the processor it fills.
        if (convert()) {
            extents.x = processor.xDataRange;
        }
        const int32_t top = plot.getYLimit().screenPosition;
        out << "<text id=\"" << getId() << "itxt\" class=\"" << valueClass() << "\" x=\""
            << own.screenPosition + own.screenSize << "\" y=\"" << top + kValueBaseline
            << "\" text-anchor=\"end\">" << valueText() << "</text>\n";
        // Fills image, which imageElement and sendBinaryImage encode afterwards.
        processor.renderHistogramStrip(image);
        out << imageElement(binaryFrames) << "</g>";
    } else if (convert()) {
        extents.x = processor.xDataRange;
        { DataBlock text(chunk, getId() + "itxt", "text_content", false); chunk.stream << valueText(); }
        {
            DataBlock style(chunk, getId() + "itxt", "attribute", false);
            chunk.stream << "{\"class\":\"" << valueClass() << "\"}";
        }
        processor.renderHistogramStrip(image);
        if (!binaryFrames) {
            DataBlock bar(chunk, getId() + "i", "replace", false);
            // The bar is sent here without a surrounding SVG, so the wrapper has to declare the
            // xlink prefix that its href uses.
            chunk.stream << "<svg xmlns=\"" << SVGData::kSvgNamespace << "\" xmlns:xlink=\"" << SVGData::kXlinkNamespace
                         << "\">" << imageElement(false) << "</svg>\n";
        }
    }
    if (binaryFrames) {
        sendBinaryImage(chunks);
    }
    renderChildren(chunk, chunks);
}

void SVGWaveNumerical::exportData(std::ostream& out) const {
    // Takes in no new samples: the text reflects what the last render converted.
    processor.writeText(out);
}

}  // namespace kelvor::impl
