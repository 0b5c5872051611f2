/*
 * Draws the newest spectrum of a zoom FFT result node into raster images and exports it as text.
 * Both render and exportData call convert, which feeds the processor only when the node's spectrum
 * differs from the one converted last. Changes of the axes, the averaging or the compensation go
 * to the processor at once and mark the wave as changed. A render also feeds back to the plot: it
 * sets the frequency axis from the data and publishes the header values of the spectrum.
 */
#include "figure/SVGWaveZoomFFT.hpp"

#include "model/LocalParameters.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/ZoomFFTWave.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/TakePlotLimit.hpp"
#include "wave/ConverterToWavePNG.hpp"

#include <algorithm>

namespace kelvor::impl {
namespace {

constexpr std::string_view kModuleKeyword = "/zoomFFT/";

// The key of a result node in the module's tree: the path from the "/" that ends the module keyword on.
std::string treeKey(const std::string& path) {
    // For "/local/zoomFFT/dev1/demods/0/sample" the keyword starts at 6 and the cut is at 6 + 9 -
    // 1 = 14, which gives "/dev1/demods/0/sample". A path without the keyword is the key as it
    // stands.
    const std::size_t at = path.find(kModuleKeyword);
    return at == std::string::npos ? path : path.substr(at + kModuleKeyword.size() - 1);
}

}  // namespace

SVGWaveZoomFFT::SVGWaveZoomFFT(const std::string& waveId, SVGPlotBase& ownerPlot, const PathSignalPair& waveSignal)
    : SVGWaveMathBase(waveId, ownerPlot, waveSignal),
      spectrum(ZoomFFTSignal::fromName(waveSignal.signal)),
      xLimit(ownerPlot.getXLimit()),
      own(ownerPlot.getYLimit()) {
    // Both limits are the wave's own copies of the plot's, so a change to them must not call back.
    xLimit.setChangeCallback(nullptr);
    own.setChangeCallback(nullptr);
    own.label = spectrum.label();
    own.unit = spectrum.unit();
    own.powerCalculation = spectrum.power;
    processor.setLimits(xLimit, own);
}

void SVGWaveZoomFFT::init() {
    SVGWaveMathBase::init();
    // The paths hold the plot's parent id and not the wave's id, so waves under the same parent
    // use the same parameter paths.
    const std::string base = "/local/" + plot.getParentId() + "/";
    createLocalParameter(compensation, base + "compensation", false, &SVGWaveZoomFFT::onChangeCompensation);
    // Read once here for the starting value; onChangeCompensation takes over later changes.
    processor.filterCompensation = compensation->get();
    createLocalParameter(rate, base + "rate", 0.0);
    createLocalParameter(center, base + "center", 0.0);
    createLocalParameter(aliasingReject, base + "aliasingreject", 0.0);
    createLocalParameter(resolution, base + "resolution", 0.0);
}

void SVGWaveZoomFFT::onChangeCompensation(const std::string& /*path*/) {
    processor.filterCompensation = compensation->get();
    markChanged();
}

void SVGWaveZoomFFT::setXLimit(const Limit& limit, bool all) {
    takePlotLimit(xLimit, limit, all);
    updateLimits();
}

void SVGWaveZoomFFT::setYLimit(const Limit& limit, bool all) {
    takePlotLimit(own, limit, all);
    updateLimits();
}

void SVGWaveZoomFFT::updateLimits() {
    processor.setLimits(xLimit, own);
    // The false keeps the averages and the true clears the image, whose pixels belong to the old
    // axes. setAveraging passes its restart flag for both.
    processor.setDisplayMode(averagingCount, persistent ? 1.0 : 0.0, false, true);
    markChanged();
}

void SVGWaveZoomFFT::setAveraging(int64_t count, bool keepImage, bool restart) {
    averagingCount = count;
    persistent = keepImage;
    processor.setDisplayMode(count, keepImage ? 1.0 : 0.0, restart, restart);
    markChanged();
}

const CoreSpectrumWave* SVGWaveZoomFFT::convert() const {
    DAQNodeTree* tree = plot.getNodeTree();
    if (tree == nullptr) {
        return nullptr;
    }
    const auto entry = tree->find(treeKey(signal.path));
    if (entry == tree->end() || !entry->second) {
        return nullptr;
    }
    auto* node = dynamic_cast<qoData<CoreSpectrumWave>*>(entry->second.get());
    // The check for data in the last chunk must come before back() below, which is undefined on an
    // empty container.
    if (node == nullptr || node->empty() || node->lastDataChunk().data.empty()) {
        return nullptr;
    }
    const CoreSpectrumWave& newest = node->lastDataChunk().data.back();
    // The length counts too: a spectrum with the same time stamp but another number of grid points
    // is converted as a new one.
    const SpectrumIdentity identity{newest.timestamp, newest.getSignal("grid").size()};
    // A render without a new spectrum draws what the processor holds: converting the same spectrum again
    // would weigh it twice in the average.
    if (identity != converted) {
        ConverterToWavePNG converter(0, &processor);
        converter.variable = "r";
        converter.power = spectrum.power;
        converter.bw = spectrum.density;
        converter.convertSpectrum(newest);
        converted = identity;
    }
    // Points into the node's own data, so it is good only as long as the node keeps that chunk
    // unchanged.
    return &newest;
}

void SVGWaveZoomFFT::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    extents = WaveExtents{};
    SVGData data(chunk, getId(), "replace", false);
    const CoreSpectrumWave* newest = convert();
    // Without a spectrum the extents stay empty and not fresh, and the published header values
    // stay as they were.
    if (newest == nullptr) {
        return;
    }
    // Without a canvas only the two images are left out; extents, markers and header values still
    // follow.
    if (const std::shared_ptr<PNGCanvas> canvas = plot.getLimitsForSignal(signal)) {
        processor.renderWave(canvas->selectLayer(PNGCanvas::kWaveImage, getId(), true));
        processor.renderHistogram(
            canvas->selectLayer(PNGCanvas::kHistogramImage, getId(), processor.settings.histogramEnabled));
    }
    mergeDrawnExtents(extents, processor);
    // The frequency axis follows the span of the spectra (the limit tells the plot and its waves).
    if (processor.xDataRange.valid) {
        // Set only on a change, because a new limit comes back through setXLimit, which clears the
        // image and marks the wave as changed again.
        plot.getXLimit().setMinMaxIfChanged(processor.xDataRange.min, processor.xDataRange.max);
    }
    // Math and markers come after the axis step, which may have given the processor new limits.
    processor.updateMath();
    processor.renderPeakMarkers(data.stream());
    processor.renderStatisticsMarkers(data.stream());
    publishHeader(*newest);
    updateMathValues();
    updateClamping();
    extents.fresh = true;
}

void SVGWaveZoomFFT::publishHeader(const CoreSpectrumWave& newest) {
    rate->set(newest.rate);
    center->set(newest.center);
    resolution->set(newest.resolution);
    aliasingReject->set(newest.aliasingreject);
}

std::string SVGWaveZoomFFT::getExportName() const {
    const std::string name = SVGWaveMathBase::getExportName();
    return processor.filterCompensation ? name + ", filter compensated" : name;
}

void SVGWaveZoomFFT::exportData(std::ostream& out) const {
    // The result is not needed: with no new spectrum the processor keeps what it holds, and that
    // is written.
    convert();
    processor.writeText(out);
}

}  // namespace kelvor::impl
