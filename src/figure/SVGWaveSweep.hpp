#pragma once

#include "figure/SVGWaveModuleHistory.hpp"
#include "node/SweeperWave.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class ModuleRun;

namespace impl {

// One signal of a sweep plot: the module's current sweep and the shown sweeps of its history, each in
// its history entry's colour, optionally combined with a reference sweep. The wave's own processor holds
// the display settings every drawn sweep is made with, and the data of the text export. Used under the
// session's lock only.
class SVGWaveSweep : public SVGWaveModuleHistory {
public:
    // The plot and the module outlive the wave; the wave takes a copy of the plot's y range.
    SVGWaveSweep(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal,
                 ModuleRun& module);

    // The newest sweep's points in view.
    void exportData(std::ostream& out) const override;
    DataProcessorWaveSVGSequential& getProcessor() override { return processor; }

    // The newest sweep of the history entry with this id becomes the reference; 0 or an unknown id clears it.
    void selectReference(uint64_t historyId);
    const CoreSweeperWave& getReference() const { return referenceRecord; }
    // The wave's node below its module ("/dev1/demods/0/sample").
    std::string moduleNodePath() const;

private:
    WaveExtents drawShownRecords(std::ostream& out) override;

    mutable DataProcessorWaveSVGSequential processor;
    CoreSweeperWave referenceRecord;
    SweeperCurves curves;
};

}  // namespace impl
}  // namespace kelvor
