#pragma once

#include "figure/SVGWaveModuleHistory.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include <string>

namespace kelvor {

class ModuleRun;

namespace impl {

// One signal of a trigger plot: the records of the trigger module's result node whose history entries are
// shown, each against its own trigger time, the newest with the plot math. The markers of the trigger
// level and of the filtered trigger signal are its children. Used under the session's lock only.
class SVGWaveTrigger : public SVGWaveModuleHistory {
public:
    // The plot and the module outlive the wave; the wave takes a copy of the plot's y range.
    SVGWaveTrigger(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal,
                   ModuleRun& module);

    // Every record's samples in view, oldest record first, each after a line "% trigger <time stamp>".
    void exportData(std::ostream& out) const override;
    DataProcessorWaveSVGTimestamp& getProcessor() override { return processor; }

    // The wave's node in the module's results ("/dev1/demods/0/sample").
    std::string moduleNodePath() const;

private:
    WaveExtents drawShownRecords(std::ostream& out) override;

    mutable DataProcessorWaveSVGTimestamp processor;
    // The newest record drawn last; only compared, never followed.
    const void* newestRecord = nullptr;
};

// A trigger wave's node path below its module: from the '/' that ends the first "/trigger/" on; the whole
// path when it has none.
std::string triggerModuleNodePath(const std::string& path);

}  // namespace impl
}  // namespace kelvor
