#pragma once

#include "model/Limit.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/SVGWaveMathBase.hpp"

#include <string>

namespace kelvor::impl {

// One signal (x, y, r, theta or the bin counts) of a PWA unit's newest wave, bin by bin, or its harmonics.
// Used under the session's lock only; the plot outlives the wave.
class SVGWaveOutPWA : public SVGWaveMathBase {
public:
    SVGWaveOutPWA(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    bool isVisible() const override { return visible; }
    void setVisible(bool shown) override { visible = shown; }
    const Limit& getLimit() const override { return own; }
    WaveExtents getExtents() const override { return extents; }
    std::string getExportName() const override { return signal.path + " " + own.label; }
    void exportData(std::ostream& out) const override;
    void setXLimit(const Limit& limit, bool all) override;
    void setYLimit(const Limit& limit, bool all) override;
    DataProcessorWaveSVGSequential& getProcessor() override { return processor; }

protected:
    void onSignalUnitChanged() override { markChanged(); }

private:
    // Loads the newest wave into the processor; false while the tree holds none.
    bool convert() const;

    Limit own;
    mutable DataProcessorWaveSVGSequential processor;
    WaveExtents extents;
    bool visible = true;
};

}  // namespace kelvor::impl
