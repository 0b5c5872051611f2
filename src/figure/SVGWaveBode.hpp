#pragma once

#include "model/Limit.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/SVGWaveMathBase.hpp"

#include <string>

namespace kelvor {

class ModuleParameters;

namespace impl {

// One component ("R" or "Theta") of an advisor's response wave, drawn against its frequency grid. Used under
// the session's lock only; the plot and the advisor outlive the wave.
class SVGWaveBode : public SVGWaveMathBase {
public:
    SVGWaveBode(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal,
                ModuleParameters& advisor);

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
    void onSignalUnitChanged() override;

private:
    void takeSignalUnit();
    // Loads the response into the processor; false when the advisor published none yet.
    bool convert() const;

    ModuleParameters& advisor;
    Limit own;
    mutable DataProcessorWaveSVGSequential processor;
    WaveExtents extents;
    bool visible = true;
};

}  // namespace impl
}  // namespace kelvor
