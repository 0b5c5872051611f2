#pragma once

#include "plot/SVGPlotBase.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

class HTMLFigureBase;

namespace impl {

// A plot whose x axis its figure moves: wheel, drags, rectangle zooms and double clicks of the x axis go
// to the figure, which moves the x axes of all its plots together. The plot's own grab handles (axis
// overview strips, cursor handles, the legend) and its y axis stay its own; downloads are the figure's.
// Used under the session's lock only.
class SVGPlotSharedX : public SVGPlotBase {
public:
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    void downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) override;
    void mouseWheelH(double steps, int32_t x) override;
    void pan(int32_t dx, int32_t dy, const std::string& draggedId, double velocity, bool live) override;
    void clicked(const std::string& command, int32_t x, int32_t y) override;

protected:
    // The figure outlives the plot; it is the plot's parent and owner.
    SVGPlotSharedX(std::string kindName, std::string elementId, std::string format, HTMLFigureBase& figure,
                   const PageServices& pageServices, InstrumentServices instrument, AxisRendererList xRenderers,
                   AxisRendererList yRenderers);

private:
    HTMLFigureBase& figure_;
};

}  // namespace impl
}  // namespace kelvor
