#pragma once

#include "model/Limit.hpp"
#include "model/SessionContext.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/EventHandler.hpp"
#include "plot/SVGAxis.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <memory>
#include <string>

namespace kelvor::test {

// Both axes of a plot "p0" of the standard layout, with the renderer lists of the plotter, drawn for bare
// limits: no plot, only what the axes read.
struct AxisFixture {
    explicit AxisFixture(int32_t plotWidth = 800, int32_t plotHeight = 400)
        : width(plotWidth), height(plotHeight) {
        x.setScreenGeometry(axisTable::plotMarginLeft,
                            width - axisTable::plotMarginLeft - axisTable::plotMarginRight);
        y.setScreenGeometry(axisTable::plotMarginTop,
                            height - 2 * axisTable::plotMarginTop - axisTable::plotButtonRowGap);
        xAxis = std::make_shared<SVGHAxisImpl>("p0ha0", "svg", "p0", context.page, &handler, &x, &height);
        yAxis = std::make_shared<SVGVAxisImpl>("p0va0", "svg", "p0", context.page, &handler, &y, &width);
        xAxis->addRenderers(axisTable::xAxisRenderers);
        yAxis->addRenderers(axisTable::yAxisRenderers);
    }

    static void setWindow(Limit& limit, double start, double end, mapping_enum mapping) {
        limit.mapping = mapping;
        limit.pMin = start;
        limit.pMax = end;
        limit.pStart = start;
        limit.pEnd = end;
    }

    // One axis as the session sends it: its fragment on a fresh chunk.
    static std::string render(SVGAxisBase& axis) {
        ResponseChunkList chunks;
        ResponseChunk& chunk = chunks.addChunk();
        axis.markChanged();
        axis.renderIfChanged(chunk, chunks);
        return chunk.stream.str();
    }

    int32_t width;
    int32_t height;
    UiTestSession session;
    SessionDisplaySettings& display = session.display;
    SessionContext& context = session.context;
    EventHandlerPan handler{"p0", EventHandlerBase::kPlotMask, "!global"};
    Limit x;
    Limit y;
    std::shared_ptr<SVGAxisBase> xAxis;
    std::shared_ptr<SVGAxisBase> yAxis;
};

}  // namespace kelvor::test
