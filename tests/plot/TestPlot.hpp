#pragma once

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/PlotOwner.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/ResponseChunk.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::test {

// A wave that draws a fixed list of points as one polyline and measures what it drew.
class PointListWave : public SVGWaveBase {
public:
    using Points = std::vector<std::pair<double, double>>;

    PointListWave(const std::string& plotId, std::size_t waveIndex, SessionContext* context, EventHandlerBase* handler,
                  PathSignalPair waveSignal, Points wavePoints, const Limit* plotX, const Limit* plotY)
        : SVGWaveBase(plotId + "w" + std::to_string(waveIndex), "svg", plotId, context, handler),
          signal(std::move(waveSignal)),
          points(std::move(wavePoints)),
          xLimit(plotX),
          yLimit(plotY) {
        own.label = "Amplitude";
        own.unit = "V";
    }

    bool isVisible() const override { return visible; }
    const PathSignalPair& getSignal() const override { return signal; }
    const Limit& getLimit() const override { return own; }
    WaveExtents getExtents() const override { return extents; }
    std::string getExportName() const override { return signal.path + " " + signal.signal; }
    void onMathChanged(bool histogramEnabled) override { histogram = histogramEnabled; }

    void exportData(std::ostream& out) const override {
        out.precision(17);
        for (const auto& [x, y] : visiblePoints()) {
            out << x << ';' << y << "\r\n";
        }
    }

    Points visiblePoints() const {
        Points shown;
        for (const auto& point : points) {
            if (point.first >= xLimit->pStart && point.first <= xLimit->pEnd) {
                shown.push_back(point);
            }
        }
        return shown;
    }

    static double toScreen(const Limit& limit, double value) {
        return limit.screenPosition +
               (limit.mapClampMin(value) - limit.secureMappedStart()) * limit.screenSize / limit.secureMappedRange();
    }

    void preRender(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override { extents.fresh = false; }

    void render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) override {
        SVGData data(chunk, getId(), "replace", false);
        extents = WaveExtents{};
        data.stream() << "<polyline class=\"wave waveColor" << colorIndex << "\" fill=\"none\" points=\"";
        const double bottom = yLimit->screenPosition + yLimit->screenSize;
        for (const auto& [x, y] : points) {
            mergeExtent(extents.x, {true, x, x});
            mergeExtent(extents.y, {true, y, y});
            const int32_t py = detail::roundCoordinate(bottom - (toScreen(*yLimit, y) - yLimit->screenPosition));
            mergeExtent(extents.pixels, {true, py, py});
            data.stream() << detail::roundCoordinate(toScreen(*xLimit, x)) << ',' << py << ' ';
        }
        data.stream() << "\" />\n";
        extents.fresh = true;
    }

    bool visible = true;
    bool histogram = false;
    int64_t colorIndex = 0;
    PathSignalPair signal;
    Points points;
    WaveExtents extents;

private:
    const Limit* const xLimit;
    const Limit* const yLimit;
    Limit own;
};

// The least plot kind: background, children and border, then the button bars.
class TestPlot : public SVGPlotBase, public PlotOwner {
public:
    TestPlot(const std::string& plotId, SessionContext* context) : SVGPlotBase("Plotter", plotId, "svg", "tab1", this, context) {}

    std::string getOwnerId() const override { return getParentId(); }
    DAQNodeTree* getNodeTree() override { return nullptr; }

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        SVGData data(chunk, getId(), "replace", false);
        renderPlotArea(chunk, chunks);
        layoutButtons(data.stream());
    }

    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        const Limit& x = getXLimit();
        const Limit& y = getYLimit();
        chunk.stream << "<rect class=\"svg-innerBg\" x=\"" << x.screenPosition << "\" y=\"" << y.screenPosition
                     << "\" width=\"" << x.screenSize << "\" height=\"" << y.screenSize << "\" />\n";
        renderChildren(chunk, chunks);
        chunk.stream << "<rect class=\"svg-border\" x=\"" << x.screenPosition << "\" y=\"" << y.screenPosition
                     << "\" width=\"" << x.screenSize << "\" height=\"" << y.screenSize << "\" />\n";
    }

    std::shared_ptr<PointListWave> addPoints(const std::string& path, const std::string& signalName,
                                             PointListWave::Points points, bool active = true) {
        auto wave = std::make_shared<PointListWave>(getId(), getWaves().size(), getSessionContext(),
                                                    getEventHandler(), PathSignalPair(path, signalName),
                                                    std::move(points), &getXLimit(), &getYLimit());
        wave->colorIndex = static_cast<int64_t>(getWaves().size());
        addWave(PlotSignal{wave->signal, active, wave->colorIndex}, wave);
        return wave;
    }
};

}  // namespace kelvor::test
