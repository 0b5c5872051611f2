/*
 * Draws signals as a time trend that ends at the newest sample. Showing a signal makes the proxy
 * follow its node path; when such a node gets data, onNewData derives the newest time stamp and
 * gives it to all waves, which keeps them on one common time axis. Once the waves are drawn,
 * postRender fits the y window to the extents they report.
 */
#include "figure/SVGPlotPlotter.hpp"

#include "figure/AxisDefaults.hpp"
#include "figure/SVGWavePlotter.hpp"
#include "model/LocalParameters.hpp"
#include "node/Node.hpp"
#include "node/NodeTree.hpp"
#include "plot/SVGPlotBox.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/TimeWindow.hpp"

#include <algorithm>

namespace kelvor::impl {

SVGPlotPlotter::SVGPlotPlotter(std::string elementId, std::string format, std::string parentElementId,
                               PlotOwner* plotOwner, const PageServices& pageServices,
                               InstrumentServices instrument)
    : SVGPlotBase("Plotter", std::move(elementId), std::move(format), std::move(parentElementId), plotOwner,
                  pageServices, instrument),
      proxy(std::make_shared<LocalCallbackProxy>(pageServices)) {
    Limit& x = getXLimit();
    Limit& y = getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(40, 300);
    setAxisDefaults(x, -10.0, 0.0, alignEnd, scalingFull, "Time", "t", "s");
    setAxisDefaults(y, -2.0, 2.0, alignCenter, scalingAuto, "Amplitude", "X", "V");
}

void SVGPlotPlotter::init() {
    SVGPlotBase::init();
    OwnedCallback callback;
    // Needs a shared_ptr that already owns the plot, which does not hold yet while the constructor
    // runs.
    callback.owner = shared_from_this();
    callback.function = [this](const std::string& path) { onNewData(path); };
    proxy->setCallback(callback);
}

void SVGPlotPlotter::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    ResponseChunk& own = chunks.addChunk();
    SVGPlotBox box(own, getId(), width, height, getXLimit(), getYLimit(), chunks.binaryFramesAllowed());
    renderPlotArea(own, chunks);
    layoutButtons(own.stream);
}

void SVGPlotPlotter::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

void SVGPlotPlotter::postRender() {
    SVGPlotBase::postRender();
    Limit& y = getYLimit();
    if (y.autoScaling != scalingAuto) {
        return;
    }
    MinMax<double> extent;
    bool fresh = false;
    for (const auto& wave : waves) {
        // Without groups each visible wave counts; with groups only those whose signal is in the
        // selected one.
        if (wave->isVisible() && (!getGroups() || isSignalInSelectedGroup(wave->getSignal().toString()))) {
            const WaveExtents drawn = wave->getExtents();
            mergeExtent(extent, drawn.y);
            fresh = fresh || drawn.fresh;
        }
    }
    // One fresh wave is enough to apply the merged extent, which also holds the waves that are not
    // fresh. If no wave counted, fresh is still false and the empty extent never reaches the axis.
    if (fresh) {
        y.updateMinMax(extent);
    }
}

void SVGPlotPlotter::setBufferSize(double seconds) {
    // For 10 seconds the axis runs from -10 to 0 and the history length becomes 10; the two must
    // change together, or the axis would show a span the waves do not keep.
    getXLimit().setMinMax(-seconds, 0.0);
    displaySettings.historyLength = seconds;
    for (const auto& wave : waves) {
        wave->setDisplaySettings(displaySettings);
    }
}

void SVGPlotPlotter::onNewData(const std::string& path) {
    if (const auto newest = timeBase.acceptNode(getNodeTree(), path, displaySettings.historyLength)) {
        // Waves whose own node had no new data move as well, so that curves stay aligned in time.
        for (const auto& wave : waves) {
            static_cast<SVGWavePlotter&>(*wave).setLatestTimestamp(*newest);
        }
    }
}

const std::vector<std::string>& SVGPlotPlotter::getFollowedPaths() const {
    return proxy->getPaths();
}

std::shared_ptr<SVGWaveBase> SVGPlotPlotter::createWave(const std::string& waveId, const PlotSignal& signal) {
    auto wave = std::make_shared<SVGWavePlotter>(waveId, *this, signal.pair);
    wave->setLatestTimestamp(timeBase.newest());
    return wave;
}

void SVGPlotPlotter::onSignalShown(const PlotSignal& signal) {
    follow(signal.pair.path, true);
}

void SVGPlotPlotter::onSignalHidden(const PlotSignal& signal) {
    // X and Y of one sample share its node: the path stays while another shown signal reads it.
    const bool shared = std::any_of(signals.begin(), signals.end(), [&](const PlotSignal& other) {
        // Hiding X while Y of the same path is active finds Y and keeps the path. The hidden
        // signal never matches itself, because its signal name is equal, so it does not matter
        // whether its active flag is already cleared.
        return other.active && other.pair.path == signal.pair.path && other.pair.signal != signal.pair.signal;
    });
    if (!shared) {
        follow(signal.pair.path, false);
    }
}

void SVGPlotPlotter::follow(const std::string& path, bool on) {
    proxy->follow(path, on);
}

}  // namespace kelvor::impl
