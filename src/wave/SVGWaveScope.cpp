/*
 * Carries one scope channel from its node's data to the drawn image. A node change feeds the
 * processor, a completed shot is posted as a job, and the job's notifier leads back through the
 * scopeShotProcessed parameter to the session, which takes the result and marks the wave for
 * redrawing. shotWaiting links the methods that post: it records a shot whose post was refused, to
 * be tried again when a job reports. init must run before the first post, because it creates the
 * parameter that the notifier captures.
 */
#include "wave/SVGWaveScope.hpp"

#include "base/Logging.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/TakePlotLimit.hpp"
#include "wave/SVGPlotScope.hpp"

#include <limits>

namespace kelvor {

SVGWaveScope::SVGWaveScope(const std::string& waveId, SVGPlotBase& ownerPlot, PathSignalPair waveSignal,
                           const Limit& yLimit, std::chrono::milliseconds stopTimeout)
    : SVGWaveMathBase(waveId, ownerPlot, std::move(waveSignal)),
      xLimit(ownerPlot.getXLimit()),
      ownLimit(yLimit),
      processor(std::make_shared<impl::DataProcessorWavePNGScope>(stopTimeout)) {
    // The wave works on its own Limit members, so they are detached from change callbacks;
    // updateLimits passes changes on explicitly.
    xLimit.setChangeCallback(nullptr);
    ownLimit.setChangeCallback(nullptr);
    processor->setLimits(xLimit, ownLimit);
}

SVGWaveScope::~SVGWaveScope() = default;

void SVGWaveScope::init() {
    SVGWaveMathBase::init();
    scopeShotProcessed = std::make_shared<LocalParameterThreadSync>(page());
    addLocalParameter(scopeShotProcessed, "/local/" + getId() + "/scopeshotprocessed",
                      &SVGWaveScope::onScopeShotProcessed);
    // One path for every scope wave of the session: one write reaches them all.
    createLocalParameter(resamplingMethod, "/local/resamplingmethod", int64_t{0},
                         &SVGWaveScope::onChangeResamplingMethod);
}

// With no signal name or no property service this falls back to channel 0. An index that does not
// fit, such as -1, becomes 4294967295, which addScopeBlock rejects as not below kScopeChannels; an
// index of 2 is returned as 2.
uint32_t SVGWaveScope::channel() const {
    const OptionalService<SignalProps>& props = page().rules.signalProps;
    if (signal.signal.empty() || !props) {
        return 0;
    }
    const int64_t channelIndex = props->getNodeProps(signal.path).getSignalProps(signal.signal).index;
    // A channel beyond the four a shot has is handed on and ignored by the assembly.
    return channelIndex >= 0 && channelIndex < std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(channelIndex)
                                                                       : std::numeric_limits<uint32_t>::max();
}

ScopeJobExchange::Notifier SVGWaveScope::notifier() const {
    // The lambda owns a copy of the shared pointer instead of capturing this, so a job that
    // finishes late still has a live object to notify. Before init the copy is null and the call
    // does nothing.
    return [sync = scopeShotProcessed] {
        if (sync) {
            sync->notify();
        }
    };
}

void SVGWaveScope::handleChange(const std::string& /*path*/) {
    DAQNodeTree* tree = plot.getNodeTree();
    if (tree == nullptr) {
        return;
    }
    // The lookup goes by the wave's own signal path. A node that is absent, empty or of another
    // data type leaves the wave as it is.
    const auto entry = tree->find(signal.path);
    if (entry == tree->end() || !entry->second) {
        return;
    }
    const auto* node = dynamic_cast<const qoData<qoScopeWave>*>(entry->second.get());
    if (node == nullptr) {
        return;
    }
    const auto* scopePlot = dynamic_cast<const impl::SVGPlotScope*>(&plot);
    // While a wave of the same scope plot has a job pending, completed shots are held back. On a
    // plot of another type nothing is held.
    const bool hold = scopePlot != nullptr && scopePlot->anyWaveProcessing();
    processor->addScopeNode(*node, channel(), hold);
    if (processor->takeShotReady()) {
        // postShot returning false means the shot could not be handed over yet. The flag makes
        // onScopeShotProcessed post it later.
        shotWaiting = !processor->postShot(notifier());
    }
}

void SVGWaveScope::onScopeShotProcessed(const std::string& /*path*/) {
    // The result is taken before anything new is posted, and shotWaiting goes along so that a
    // result already overtaken by a newer shot can be dropped. Only an accepted result causes a
    // redraw.
    if (processor->takeShotResult(shotWaiting)) {
        markChanged();
    }
    if (processor->takeShotReady()) {
        // Only marked here, so that a shot left from before and one that just became ready share
        // the single post below.
        shotWaiting = true;
    }
    if (shotWaiting && !processor->isJobPending()) {
        shotWaiting = !processor->postShot(notifier());
    }
}

void SVGWaveScope::reprocessShot() {
    processor->reprocessLastShot();
    if (processor->takeShotReady()) {
        shotWaiting = !processor->postShot(notifier());
    }
}

void SVGWaveScope::takeHeldShot(SVGWaveScope& other) {
    processor->takeHeldShot(*other.processor);
    if (processor->takeShotReady()) {
        shotWaiting = !processor->postShot(notifier());
    }
}

void SVGWaveScope::onChangeResamplingMethod(const std::string& /*path*/) {
    const int64_t method = resamplingMethod->get();
    // Another value, for example 2, is logged and the processor keeps its current resampler.
    if (method == 0 || method == 1) {
        processor->setResampler(static_cast<int32_t>(method));
    } else {
        QO_LOG(logging::warning) << "Illegal resampler selection.";
    }
}

void SVGWaveScope::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    const std::shared_ptr<PNGCanvas> canvas = plot.getLimitsForSignal(signal);
    // Cleared before the canvas check, so that a wave without a canvas does not go on reporting
    // the extents of its last drawing.
    extents = WaveExtents{};
    SVGData data(chunk, getId(), "replace", false);
    if (!canvas) {
        // A signal in no group has no image to draw into.
        return;
    }
    processor->renderWave(canvas->selectLayer(PNGCanvas::kWaveImage, getId(), true));
    // Must follow renderWave, since it collects the extents of what was just drawn.
    mergeDrawnExtents(extents, *processor);
    processor->renderHistogram(
        canvas->selectLayer(PNGCanvas::kHistogramImage, getId(), processor->settings.histogramEnabled));
    // The math is brought up to date before the markers are drawn and the values published, so
    // that both show the same results.
    processor->updateMath();
    processor->renderPeakMarkers(data.stream());
    processor->renderStatisticsMarkers(data.stream());
    updateMathValues();
    updateClamping();
    extents.fresh = true;
}

void SVGWaveScope::setXLimit(const Limit& limit, bool all) {
    takePlotLimit(xLimit, limit, all);
    updateLimits();
}

void SVGWaveScope::setYLimit(const Limit& limit, bool all) {
    takePlotLimit(ownLimit, limit, all);
    updateLimits();
}

void SVGWaveScope::takeValueUnit(const Limit& plotY) {
    // Only the texts and the unit are taken, not the range. The processor's limits therefore stay
    // as they are and the image is not cleared.
    ownLimit.label = plotY.label;
    ownLimit.symbol = plotY.symbol;
    ownLimit.unit = plotY.unit;
    ownLimit.unitScale = plotY.unitScale;
    markChanged();
}

void SVGWaveScope::updateLimits() {
    processor->setLimits(xLimit, ownLimit);
    // Repeats the stored count and persistence after a change of limits. The average is kept
    // (false), but the image is cleared (true), because its pixels were drawn for the old range.
    processor->setDisplayMode(averagingCount, persistence ? 1.0 : 0.0, false, true);
    markChanged();
}

void SVGWaveScope::setDisplayMode(int64_t count, bool keepImage, bool reset) {
    // Both settings are remembered because updateLimits has to hand them to the processor again.
    averagingCount = count;
    persistence = keepImage;
    processor->setDisplayMode(count, keepImage ? 1.0 : 0.0, reset, reset);
}

}  // namespace kelvor
