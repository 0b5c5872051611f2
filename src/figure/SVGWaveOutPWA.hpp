#pragma once

#include "figure/SVGWaveSequential.hpp"

#include <string>

namespace kelvor::impl {

// One signal (x, y, r, theta or the bin counts) of a PWA unit's newest wave, bin by bin, or its harmonics,
// from the session's tree. Used under the session's lock only; the plot outlives the wave.
class SVGWaveOutPWA : public SVGWaveSequential {
public:
    SVGWaveOutPWA(const std::string& waveId, SVGPlotBase& ownerPlot, const PathSignalPair& waveSignal)
        : SVGWaveSequential(waveId, ownerPlot, waveSignal) {}

protected:
    qoNode* findNode() const override;
    void onSignalUnitChanged() override { markChanged(); }
};

}  // namespace kelvor::impl
