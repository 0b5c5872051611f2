#pragma once

#include "figure/SVGPlotSharedX.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class HTMLFigureBase;
class ModuleRun;

namespace impl {

// One plot of a sweeper figure: sweep results against the swept value (frequency on a logarithmic axis by
// default). Role 0 is the single plot, 1 and 2 the upper and lower plot of the dual view. The x buttons
// go to the figure too, which moves the x axes of all its plots together; each plot keeps its own y axis. The dual view's one shortcuts panel stands beside its upper plot; the lower
// keeps the same room free, so that the two plot areas line up. Its waves read the module's results and
// history. Used under the session's lock only.
class SVGPlotSweep : public SVGPlotSharedX {
public:
    enum Role : int32_t { single = 0, upper = 1, lower = 2 };

    // The figure and the module outlive the plot.
    SVGPlotSweep(std::string elementId, std::string format, HTMLFigureBase& figure, const PageServices& pageServices,
                 InstrumentServices instrument, ModuleRun& module, Role role);

    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void preRender(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void createButtonsX() override;
    DAQNodeTree* getNodeTree() override;

    // The history entry every drawn sweep is first combined with; 0 for none.
    void setReference(uint64_t historyId);
    // Takes label, symbol, unit, scale and, for another unit, the range and mapping of the swept node.
    void setXLimit(const Limit& limit);
    void setHidden(bool hide) override;
    bool isHidden() const { return hidden.value; }
    Role getRole() const { return role; }

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;

private:
    ModuleRun& module;
    const Role role;
    uint64_t referenceId = 0;
    // The lower plot: whether its plot area was last laid out beside the upper plot's shortcuts panel.
    bool besideShortcuts = false;
};

}  // namespace impl
}  // namespace kelvor
