/*
 * Shows the newest value of one signal as a compact tile, with the value laid out along the x
 * axis. Showing or hiding the signal adds or drops its node path at the proxy, whose callback runs
 * each update through the time base; an accepted time stamp then goes on to the wave. The callback
 * is set in init, and subscribe and unsubscribe switch the proxy along with the base class. Wheel
 * steps and double clicks are handed to the figure when there is one.
 */
#include "figure/SVGPlotNumerical.hpp"

#include "base/XmlEscape.hpp"
#include "figure/AxisDefaults.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "figure/SVGWaveNumerical.hpp"
#include "model/LocalParameters.hpp"
#include "node/Node.hpp"
#include "node/NodeTree.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/SVGPlotBox.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/TimeWindow.hpp"

#include <algorithm>
#include <stdexcept>

namespace kelvor::impl {
namespace {

constexpr int32_t kValueAxisInset = 15;

}  // namespace

SVGPlotNumerical::SVGPlotNumerical(std::string elementId, std::string format, std::string parentElementId,
                                   HTMLFigureBase* ownerFigure, const PageServices& pageServices,
                                   InstrumentServices instrument)
    : SVGPlotBase("Numerical", std::move(elementId), std::move(format), std::move(parentElementId),
                  ownerFigure, pageServices, instrument, axisTable::numericalAxisRenderers, {}),
      figure(ownerFigure),
      proxy(std::make_shared<LocalCallbackProxy>(pageServices)) {
    showOnlyXAxisAndWaves();
    // Until the figure lays the tile out and the wave brings its signal's range and unit.
    getYLimit().setScreenGeometry(0, 10);
    setAxisDefaults(getYLimit(), -2.0, 2.0, alignCenter, scalingFull, "Amplitude", "X", "V");
    getXLimit().setScreenGeometry(10, 200);
    setAxisDefaults(getXLimit(), -0.1, 0.0, alignEnd, scalingFull, "Time", "t", "s");
}

void SVGPlotNumerical::init() {
    SVGPlotBase::init();
    OwnedCallback callback;
    callback.owner = shared_from_this();
    // The function captures a bare this, so the owner set beside it names the object the call
    // depends on. shared_from_this needs a shared_ptr that already owns the plot, so this cannot
    // move into the constructor.
    callback.function = [this](const std::string& path) { onNodeUpdate(path); };
    proxy->setCallback(callback);
}

void SVGPlotNumerical::subscribe() {
    SVGPlotBase::subscribe();
    proxy->subscribe();
}

void SVGPlotNumerical::unsubscribe() {
    // The reverse order of subscribe: between these two methods the proxy is subscribed only while
    // the base is.
    proxy->unsubscribe();
    SVGPlotBase::unsubscribe();
}

void SVGPlotNumerical::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    // A tile 300 wide gets a bar from 15 to 285, that is 270 wide. Below a width of 80 the minimum
    // of 50 takes over, and the right inset shrinks instead of the bar.
    getXLimit().setScreenGeometry(kValueAxisInset, std::max(width - 2 * kValueAxisInset, getMinWidth()));
    getYLimit().setScreenGeometry(0, height);
    markChanged();
}

void SVGPlotNumerical::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // The bar is an image in either mode: the box needs no canvas behind the drawing.
    SVGPlotBox box(chunk, getId(), width, height, getXLimit(), getYLimit(), false);
    renderPlotArea(chunk, chunks);
}

// SVG paints later elements over earlier ones, so the order of writing matters: background, texts,
// wave, border, then the event rectangle. The close button comes last because the event rectangle
// would otherwise cover it and take its clicks.
void SVGPlotNumerical::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    const Limit& x = getXLimit();
    const int32_t left = x.screenPosition;
    const int32_t top = getYLimit().screenPosition;
    const int32_t barTop = top + SVGWaveNumerical::kBarTop;
    const int32_t barHeight = SVGWaveNumerical::kBarHeight;
    std::ostream& out = chunk.stream;
    out << "<rect class=\"svg-innerBg\" x=\"" << left << "\" y=\"" << barTop << "\" width=\"" << x.screenSize
        << "\" height=\"" << barHeight << "\" />\n";
    // The user's name is plain text: an "&" in it starts no reference.
    const std::string name = escapeXmlAttribute(getName());
    // getName has already thrown if there is neither an alias nor a wave, so the empty label
    // occurs only on a tile with an alias. The cast relies on createWave making nothing but
    // SVGWaveNumerical.
    std::string label = waves.empty() ? std::string() : static_cast<SVGWaveNumerical&>(*waves.front()).getLegendLabel();
    escapeXml(label);
    out << "<text class=\"tlabel\" x=\"" << left - 10 << "\" y=\"" << top + 17 << "\" text-anchor=\"start\">" << name
        << "</text>\n";
    out << "<text class=\"flabel\" x=\"" << left - 10 << "\" y=\"" << top + 37 << "\" text-anchor=\"start\">" << label
        << "</text>\n";
    renderChildren(chunk, chunks);
    out << "<rect class=\"svg-border\" x=\"" << left << "\" y=\"" << barTop << "\" width=\"" << x.screenSize
        << "\" height=\"" << barHeight << "\" />\n";
    // After a resize left equals the inset, so the rectangle starts at 0 and spans the whole tile:
    // a double click beside the bar counts too.
    out << "<rect class=\"eventrect svg-ghosted svg-zoom\" ondblclick=\"svgEvent(evt)\" data-eventhandler=\"" << getId()
        << "\" x=\"" << left - kValueAxisInset << "\" y=\"" << top << "\" width=\"" << width << "\" height=\""
        << getYLimit().screenSize << "\" />\n";
    // For a tile 300 wide this gives 15 + 270 - 7.5 = 277.5, so the 20 pixel button ends at 297.5,
    // just inside the right edge.
    out << "<g transform=\"translate(" << left + x.screenSize - 7.5 << "," << top + 3.5 << ")\">\n"
        << "<rect id=\"" << getId() << "closebtn\" class=\"close-btn-bg\" data-qopath=\"/local/" << getParentId()
        << "/numclose\" x=\"0\" y=\"0\" width=\"20\" height=\"20\" />\n"
        << "<path d=\"M0,0 l7,7 M0,7 l7,-7\" transform=\"translate(7,7)\" />\n"
        << "</g>\n";
}

void SVGPlotNumerical::mouseWheelH(double steps, int32_t x) {
    if (figure != nullptr) {
        figure->zoomPlot(steps, x);
    }
}

void SVGPlotNumerical::clicked(const std::string& command, int32_t x, int32_t y) {
    // A double click ends here even without a figure; the base class does not see it.
    if (command == "doubleclick") {
        if (figure != nullptr) {
            figure->onPlotDoubleClick();
        }
        return;
    }
    SVGPlotBase::clicked(command, x, y);
}

std::string SVGPlotNumerical::getName() const {
    if (!getAlias().empty()) {
        return getAlias();
    }
    // Checked first because front() on an empty vector is undefined behaviour.
    if (waves.empty()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return static_cast<const SVGWaveNumerical&>(*waves.front()).getDisplayName();
}

void SVGPlotNumerical::setName(const std::string& name) {
    setAlias(name);
    markChanged();
}

void SVGPlotNumerical::zoomToLimits() {
    getXLimit().applyZoomRect();
    setScalingX(scalingManual);
}

void SVGPlotNumerical::onNodeUpdate(const std::string& path) {
    if (const auto newest = timeBase.acceptNode(getNodeTree(), path, displaySettings.historyLength)) {
        for (const auto& wave : waves) {
            static_cast<SVGWaveNumerical&>(*wave).setLatestTimestamp(*newest);
        }
    }
}

std::shared_ptr<SVGWaveBase> SVGPlotNumerical::createWave(const std::string& waveId, const PlotSignal& signal) {
    auto wave = std::make_shared<SVGWaveNumerical>(waveId, *this, signal.pair);
    // A wave created after data came in starts at the time already reached instead of waiting for
    // the next update.
    wave->setLatestTimestamp(timeBase.newest());
    // The value axis shows the signal's label and unit.
    Limit& x = getXLimit();
    x.label = wave->getLimit().label;
    x.symbol = wave->getLimit().symbol;
    x.unit = wave->getLimit().unit;
    x.fireChanged();
    return wave;
}

void SVGPlotNumerical::onSignalRemoved(const PlotSignal& signal) {
    // No check for other users of the path is needed, as the tile holds a single wave;
    // SVGPlotPlotter, with several, has to make one.
    proxy->follow(signal.pair.path, false);
}

void SVGPlotNumerical::onSignalShown(const PlotSignal& signal) {
    proxy->follow(signal.pair.path, true);
}

void SVGPlotNumerical::onSignalHidden(const PlotSignal& signal) {
    proxy->follow(signal.pair.path, false);
}

}  // namespace kelvor::impl
