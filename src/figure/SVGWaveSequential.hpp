#pragma once

#include "figure/SVGWaveOwnAxis.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"

#include <string>

namespace kelvor {

class qoNode;

namespace impl {

// A wave drawn point after point from one node, which the concrete kind finds in its own tree: the
// newest record of that node through the sequential processor, with its extents, math values and
// clamping marks; the text export of what is in view. Used under the session's lock only; the plot
// outlives the wave.
class SVGWaveSequential : public SVGWaveOwnAxis {
public:
    // The wave takes a copy of the plot's y range.
    SVGWaveSequential(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    void exportData(std::ostream& out) const override;
    DataProcessorWaveSVGSequential& getProcessor() override { return processor; }

protected:
    // The wave's node with at least one record; null while there is none.
    virtual qoNode* findNode() const = 0;

private:
    // Loads the newest record into the processor; false while there is none.
    bool convert() const;

    mutable DataProcessorWaveSVGSequential processor;
};

}  // namespace impl
}  // namespace kelvor
