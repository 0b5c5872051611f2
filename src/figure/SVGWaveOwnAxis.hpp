#pragma once

#include "model/Limit.hpp"
#include "wave/SVGWaveMathBase.hpp"

#include <string>

namespace kelvor::impl {

// A wave drawn against the plot's x axis and a value axis of its own, which starts as a copy of the plot's
// y axis and follows its geometry (and its range, when the wave's group has none of its own). Used under
// the session's lock only; the plot outlives the wave.
class SVGWaveOwnAxis : public SVGWaveMathBase {
public:
    bool isVisible() const override { return visible; }
    void setVisible(bool shown) override { visible = shown; }
    const Limit& getLimit() const override { return own; }
    WaveExtents getExtents() const override { return extents; }
    // The x axis is the plot's own: a change only redraws.
    void setXLimit(const Limit& limit, bool all) override;
    void setYLimit(const Limit& limit, bool all) override;

protected:
    SVGWaveOwnAxis(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal);

    // The signal's label and unit from the session's signal properties, where the session has them and
    // the wave has a signal; the range stays the group's, which automatic scaling fits to the data.
    void takeSignalUnit();
    // A wave that takes its signal's unit follows it: takeSignalUnit, then the group's range and a redraw.
    void onSignalUnitChanged() override;

    Limit own;
    // Written by the render.
    WaveExtents extents;

private:
    bool visible = true;
};

}  // namespace kelvor::impl
