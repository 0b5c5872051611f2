#pragma once

#include "figure/SVGPlotSharedX.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class HTMLFigureBase;
class ModuleParameters;

namespace impl {

// One plot of an advisor's response: the amplitude plot above (no x buttons, no x tick labels) or the phase
// plot below, frequency on a logarithmic axis; or a plot of its own whose signal, mappings and x range the
// tab chooses (a frequency or a step response). The tab moves the x axes of its plots together. Its waves read
// the advisor's parameter tree. Used under the session's lock only.
class SVGPlotBode : public SVGPlotSharedX {
public:
    enum Role : int32_t { amplitude = 0, phase = 1, response = 2 };
    // The tab and the advisor outlive the plot.
    SVGPlotBode(std::string elementId, HTMLFigureBase& tab, const PageServices& pageServices,
                InstrumentServices instrument, ModuleParameters& advisor, Role role);

    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void createButtonsX() override;
    DAQNodeTree* getNodeTree() override;
    Role getRole() const { return role; }
    // A pair of plots whose x buttons and x cursors are their tab's.
    using SVGPlotBase::shareXControlsWith;

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;

private:
    ModuleParameters& advisor;
    const Role role;
};

// The advisor's result key of a signal path: what follows "/pllAdvisor" or "/pidAdvisor" ("/bode"), or the
// whole path when it names neither.
std::string advisorTreeKey(const std::string& path);

}  // namespace impl
}  // namespace kelvor
