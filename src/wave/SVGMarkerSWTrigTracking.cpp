/*
 * Draws the filtered trigger signal as a stripe on the wave's plot. init ties the marker to the
 * module's level, hysteresis and edge, to the tab's bandwidth switch and to the low-pass result
 * path. render then reads the current settings, looks the result up in the module's node tree and
 * hands its latest chunk to the stripe processor, which writes the SVG. Nothing from the tree is
 * kept between renders, apart from what the processor holds.
 */
#include "wave/SVGMarkerSWTrigTracking.hpp"

#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGMarkerSWTrigLevel.hpp"
#include "ui/ResponseChunk.hpp"

#include <limits>

namespace kelvor {

// The parameters stay null until init creates them, and render dereferences bwEnable without a
// check, so init has to come first.
SVGMarkerSWTrigTracking::SVGMarkerSWTrigTracking(std::string elementId, std::string format,
                                                 std::string parentElementId, const PageServices& pageServices,
                                                 EventHandlerBase* panHandler, const Limit* x, const Limit* y,
                                                 std::string module_, ModuleRun& triggerModule, std::string tabId,
                                                 std::string serial, bool isTracking)
    : SVGMarkerWaveStripe(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                          panHandler, x, y),
      modulePath(std::move(module_)),
      module(triggerModule),
      tab(std::move(tabId)),
      deviceSerial(std::move(serial)),
      tracking(isTracking),
      processor(std::make_shared<DataProcessorWaveSVGStripe>()),
      lowpassProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

SVGMarkerSWTrigTracking::~SVGMarkerSWTrigTracking() = default;

void SVGMarkerSWTrigTracking::init() {
    using M = SVGMarkerSWTrigTracking;
    lowpassProxy->setCallback(detail::bindMember(*this, &M::handleChange));
    lowpassProxy->follow(modulePath + "/" + deviceSerial + "/trigger/0/lowpass", true);
    createLocalParameter(bwEnable, "/local/" + tab + "/bwenable", false, &M::handleChange);
    createLocalParameter(edge, modulePath + "/0/edge", int64_t{0}, &M::handleChange);
    createLocalParameter(level, modulePath + "/0/level", 0.0, &M::handleChange);
    createLocalParameter(hysteresis, modulePath + "/0/hysteresis", 0.0, &M::handleChange);
}

void SVGMarkerSWTrigTracking::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    visible = bwEnable->get();
    if (tracking) {
        const TriggerBand band = triggerBand(level->get(), hysteresis->get(), edge->get());
        value = level->get();
        bandLow = band.low;
        bandHigh = band.high;
    } else {
        // With tracking off there is no level or band, and NaN marks all three offsets as absent.
        // A 0 would instead mean a level exactly on the baseline.
        value = bandLow = bandHigh = std::numeric_limits<double>::quiet_NaN();
    }
    const qoData<CoreDouble>* filtered = nullptr;
    DAQNodeTree& tree = module.getNodeTree();
    // The node may be missing, null or of another type; in each case filtered stays null and only
    // an empty group is written.
    if (const auto found = tree.find("/" + deviceSerial + "/trigger/0/lowpass");
        found != tree.end() && found->second) {
        filtered = dynamic_cast<const qoData<CoreDouble>*>(found->second.get());
    }
    {
        // The braces end data's lifetime before renderChildren goes on with the same chunk.
        SVGData data(chunk, getId(), "replace", false);
        std::ostream& out = data.stream();
        out << "<g id=\"" << getId() << "ga\">\n";
        if (visible && filtered != nullptr && !filtered->empty() && !filtered->lastDataChunk().data.empty()) {
            processor->setLimits(*xLimit, *yLimit);
            processor->incremental = false;
            const auto& latest = filtered->lastDataChunk();
            // Points are counted from the record's trigger time, so a new record moves the origin
            // and the processor is told that it changed.
            if (processor->xOrigin != latest.trigger) {
                processor->changed = true;
                processor->xOrigin = latest.trigger;
            }
            fillTrackingStripe(*processor, latest.data, filtered->clockBase, value, bandLow, bandHigh);
            processor->render(out);
        }
        out << "</g>\n";
    }
    renderChildren(chunk, chunks);
}

}  // namespace kelvor
