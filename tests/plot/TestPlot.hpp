/*
 * A plot and a wave for tests that write real SVG from point lists handed in beforehand, so no
 * measured data is needed. addPoints files a signal's points in a map and then sets the plot's
 * signal list, and createWave takes the points from that map when the plot asks for a wave. The
 * wave reads the plot's x range through a pointer but keeps a y range of its own. Rendering also
 * measures the extents, which hold until the next drawing and count as fresh only until the plot's
 * next visit starts.
 */
#pragma once

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/PlotOwner.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/ResponseChunk.hpp"

#include "model/UIConfig.hpp"
#include "plot/WaveColour.hpp"

#include <map>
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

    // The wave draws against the plot's x range and its own y range, which follows its group's.
    PointListWave(const std::string& waveId, const std::string& plotId, const PageServices& context,
                  EventHandlerBase* handler, PathSignalPair waveSignal, Points wavePoints, const Limit* plotX,
                  const Limit& plotY, std::string unit)
        : SVGWaveBase(waveId, "svg", plotId, context, handler),
          signal(std::move(waveSignal)),
          points(std::move(wavePoints)),
          xLimit(plotX),
          own(plotY) {
        own.label = "Amplitude";
        own.unit = std::move(unit);
        // The wave's range gets no callback, so a change to it is announced only by the
        // markChanged in setYLimit.
        own.setChangeCallback(nullptr);
        own.setScreenGeometry(plotY);
    }

    bool isVisible() const override { return visible; }
    void setVisible(bool shown) override { visible = shown; }
    const PathSignalPair& getSignal() const override { return signal; }
    const Limit& getLimit() const override { return own; }
    void setDisplaySettings(const PlotDisplaySettings& /*settings*/) override {}
    // The hex text is made here once, and render writes it into the stroke attribute.
    void setColour(const RGBAColor& newColour) override {
        colour = newColour;
        colourText = rgbToHexString(newColour);
    }
    // Nothing to store: the wave reads the plot's own x limit through xLimit, so the next drawing
    // sees a new window anyway.
    void setXLimit(const Limit& /*limit*/, bool /*all*/) override {}
    // With all set, the wave takes over the value range and the place on screen; otherwise it
    // keeps its own values and follows only the geometry.
    void setYLimit(const Limit& limit, bool all) override {
        if (all) {
            own.setScreenGeometryAndLimits(limit);
        } else {
            own.setScreenGeometry(limit);
        }
        // Needed in both cases, since the drawn pixels depend on the geometry as well as on the
        // values.
        markChanged();
    }
    WaveExtents getExtents() const override { return extents; }
    std::string getExportName() const override { return signal.path + " " + signal.signal; }
    void onMathChanged(bool histogramEnabled) override { histogram = histogramEnabled; }

    void exportData(std::ostream& out) const override {
        // Seventeen significant digits let every double be read back exactly; 0.1 is written as
        // 0.10000000000000001.
        out.precision(17);
        for (const auto& [x, y] : visiblePoints()) {
            out << x << ';' << y << "\r\n";
        }
    }

    // Both ends of the window count as inside: for a window of 0 to 1, points at 0, 0.5, 1 and 1.5
    // give the first three. Only the export is cut this way; render draws the whole list.
    Points visiblePoints() const {
        Points shown;
        for (const auto& point : points) {
            if (point.first >= xLimit->pStart && point.first <= xLimit->pEnd) {
                shown.push_back(point);
            }
        }
        return shown;
    }

    // Scales linearly in mapped values. With a linear mapping, a window of 0 to 10, position 100
    // and size 800, the value 2.5 lands at 100 + 2.5 * 800 / 10 = 300.
    static double toScreen(const Limit& limit, double value) {
        return limit.screenPosition +
               (limit.mapClampMin(value) - limit.secureMappedStart()) * limit.screenSize / limit.secureMappedRange();
    }

    // As the product's waves: fresh for the plot's visit that drew them.
    void startPlotVisit() override { extents.fresh = false; }

    void render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) override {
        SVGData data(chunk, getId(), "replace", false);
        // Starts from empty extents, or points of an earlier drawing would still widen them.
        extents = WaveExtents{};
        data.stream() << "<polyline class=\"wave waveColor" << colorIndex << "\" fill=\"none\" stroke=\"" << colourText
                      << "\" points=\"";
        // SVG y grows downwards, so the offset is taken from the bottom edge. With position 20,
        // size 400 and a linear range of -1 to 1, the value 1 is drawn at 20 and -1 at 420.
        const double bottom = own.screenPosition + own.screenSize;
        for (const auto& [x, y] : points) {
            mergeExtent(extents.x, {true, x, x});
            mergeExtent(extents.y, {true, y, y});
            const int32_t py = detail::roundCoordinate(bottom - (toScreen(own, y) - own.screenPosition));
            mergeExtent(extents.pixels, {true, py, py});
            data.stream() << detail::roundCoordinate(toScreen(*xLimit, x)) << ',' << py << ' ';
        }
        data.stream() << "\" />\n";
        // Set on drawing only, so a visit that skips this wave leaves the flag cleared by
        // startPlotVisit.
        extents.fresh = true;
    }

    // The wave's own y range, for a test that changes its unit.
    Limit& range() { return own; }

    bool visible = true;
    bool histogram = false;
    int64_t colorIndex = 0;
    RGBAColor colour;
    std::string colourText;
    PathSignalPair signal;
    Points points;
    WaveExtents extents;

private:
    // Borrowed from the plot, which must outlive the wave's use of it.
    const Limit* const xLimit;
    Limit own;
};

// The least plot kind: background, children and border, then the button bars.
class TestPlot : public SVGPlotBase, public PlotOwner {
public:
    TestPlot(const std::string& plotId, SessionContext& context)
        : SVGPlotBase("Plotter", plotId, "svg", "tab1", this, context.page, context.instrument) {}

    std::string getOwnerId() const override { return getParentId(); }
    DAQNodeTree* getNodeTree() override { return nullptr; }

    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override {
        // An unknown signal gets a default entry here. The wave copies the points, so a later
        // change to the entry reaches only waves made after it.
        const Source& source = sources[signal.pair];
        auto wave = std::make_shared<PointListWave>(waveId, getId(), page(), getEventHandler(), signal.pair,
                                                    source.points, &getXLimit(), getYLimit(), source.unit);
        // The count of waves the plot holds at this moment: with two present, the new one is drawn
        // with class waveColor2.
        wave->colorIndex = static_cast<int64_t>(getWaves().size());
        return wave;
    }

    AvailableNodePaths listAvailableNodePaths() const override { return availableNodes; }

    void preRender(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        ++visits;
        SVGPlotBase::preRender(chunk, chunks);
    }
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        renderAreaAndButtons(chunk, chunks);
    }
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        renderFramedArea(chunk, chunks);
    }

    // A signal that the figure adds to the plot, with the points and unit of its wave.
    std::shared_ptr<PointListWave> addPoints(const std::string& path, const std::string& signalName,
                                             PointListWave::Points points, bool active = true,
                                             const std::string& unit = "V") {
        const PathSignalPair pair(path, signalName);
        // Must come before setSignals, because createWave reads the entry; stored later, the wave
        // would have no points.
        sources[pair] = Source{std::move(points), unit};
        std::vector<PlotSignal> list = getSignals();
        list.push_back(PlotSignal{pair, active});
        setSignals(std::move(list));
        return wave(pair);
    }

    // Null if no wave has the pair. The static cast holds because createWave makes nothing but
    // PointListWave.
    std::shared_ptr<PointListWave> wave(const PathSignalPair& pair) const {
        for (const auto& each : getWaves()) {
            if (each->getSignal() == pair) {
                return std::static_pointer_cast<PointListWave>(each);
            }
        }
        return nullptr;
    }

    struct Source {
        PointListWave::Points points;
        std::string unit = "V";
    };
    // What createWave gives a signal's wave; a signal without an entry draws nothing in volts.
    std::map<PathSignalPair, Source> sources;
    AvailableNodePaths availableNodes;
    // The passes that reached the plot.
    int visits = 0;
};

}  // namespace kelvor::test
