#pragma once

#include "figure/SVGWaveSequential.hpp"

#include <string>

namespace kelvor {

class ModuleParameters;

namespace impl {

// One component ("R" or "Theta") of an advisor's response wave, drawn against its frequency grid. Used under
// the session's lock only; the plot and the advisor outlive the wave.
class SVGWaveBode : public SVGWaveSequential {
public:
    SVGWaveBode(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal,
                ModuleParameters& advisor);

protected:
    qoNode* findNode() const override;

private:
    ModuleParameters& advisor;
};

}  // namespace impl
}  // namespace kelvor
