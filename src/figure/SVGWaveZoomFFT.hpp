#pragma once

#include "base/PathSignalPair.hpp"
#include "figure/ZoomFFTSignal.hpp"
#include "model/Limit.hpp"
#include "wave/DataProcessorWavePNG.hpp"
#include "wave/SVGWaveMathBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

struct CoreSpectrumWave;
class LocalParameterBool;
class LocalParameterDouble;

namespace impl {

// One demodulator's spectra in a zoom FFT plot: the newest spectrum of its result node goes into a raster
// processor (averaged over successive spectra there), drawn into its layer of its group's images. It
// publishes rate, center, resolution and aliasing rejection of the newest spectrum under
// "/local/<figure>/" and reads the figure's "compensation" switch. Used under the session's lock only;
// the plot outlives its waves.
class SVGWaveZoomFFT : public SVGWaveMathBase {
public:
    SVGWaveZoomFFT(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal);

    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    bool isVisible() const override { return visible; }
    void setVisible(bool shown) override { visible = shown; }
    const Limit& getLimit() const override { return own; }
    WaveExtents getExtents() const override { return extents; }
    // Says when the values are divided by the demodulator filter's response: a Save writes them as measured.
    std::string getExportName() const override;
    void exportData(std::ostream& out) const override;
    void setXLimit(const Limit& limit, bool all) override;
    void setYLimit(const Limit& limit, bool all) override;

    // Averaging over `count` spectra (0 or 1: none), the image kept between renders, and a restart of the
    // averages that also clears the image.
    void setAveraging(int64_t count, bool keepImage, bool restart);
    DataProcessorWavePNG<double, double>& getProcessor() override { return processor; }

protected:
    void onSignalUnitChanged() override { markChanged(); }

private:
    void onChangeCompensation(const std::string& path);
    // The axes changed: the image is drawn anew for them, the averages stay.
    void updateLimits();
    // Pushes the newest spectrum of the node into the processor; null when the tree has no spectrum.
    const CoreSpectrumWave* convert() const;
    void publishHeader(const CoreSpectrumWave& newest);

    // The spectrum the processor holds: its time stamp and length.
    struct SpectrumIdentity {
        uint64_t timestamp = 0;
        std::size_t points = 0;
        bool operator==(const SpectrumIdentity&) const = default;
    };

    ZoomFFTSignal spectrum;
    mutable SpectrumIdentity converted;
    Limit xLimit;
    Limit own;
    // Export reads the node too: the processor is a cache of the node's newest spectrum.
    mutable DataProcessorWavePNG<double, double> processor;
    std::shared_ptr<LocalParameterBool> compensation;
    std::shared_ptr<LocalParameterDouble> rate;
    std::shared_ptr<LocalParameterDouble> center;
    std::shared_ptr<LocalParameterDouble> aliasingReject;
    std::shared_ptr<LocalParameterDouble> resolution;
    int64_t averagingCount = 1;
    bool persistent = false;
    bool visible = true;
    WaveExtents extents;
};

}  // namespace impl
}  // namespace kelvor
