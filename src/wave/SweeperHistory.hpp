#pragma once

#include "node/Data.hpp"
#include "node/SweeperWave.hpp"
#include "plot/SVGWaveBase.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/HistoryEntries.hpp"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace kelvor {

class PNGCanvas;
struct SweeperDrawing;

// The points of a wave's drawn sweeps, kept from one render to the next so that a render adds only the
// points that came since: a sweep in grid order keeps a pyramid of its own, and a render that finds the
// points it converted last unchanged goes on from there (sweeps that scanned back and forth or at random
// are converted whole each time). A chunk other than its node's newest never changes in place (the module
// writes only into its newest sweep), so such a chunk drawn again in the same view is not walked again.
// Owned by the wave, used under the session's lock only.
class SweeperCurves {
public:
    using ChunkPtr = qoData<CoreSweeperWave>::ChunkPtr;

    // A processor made from the wave's processor for this render, holding the chunk's newest sweep.
    std::unique_ptr<DataProcessorWaveSVGBase> convert(const SweeperDrawing& drawing, const ChunkPtr& chunk,
                                                      bool newestChunk);
    // After a render: the curves of sweeps it did not draw go.
    void dropUndrawn();

private:
    // What the conversion of a sweep depends on besides its points: the signal and the x axis.
    struct View {
        uint64_t signalIndex = 0;
        std::string variable;
        int32_t referenceType = 0;
        bool perBandwidth = false;
        bool power = false;
        int32_t mapping = 0;
        double start = 0.0;
        double end = 0.0;
        int32_t screenSize = 0;
        double mappedLimit = 0.0;
        double mappedRange = 0.0;
        bool operator==(const View&) const = default;
    };
    struct Curve {
        DecimationPyramid<double, double> pyramid;
        SweepConversion conversion;
        // Held while the chunk was converted as one that no longer changes, with the view and the ranges.
        ChunkPtr settled;
        View view;
        MinMax<double> xRange;
        MinMax<double> yRange;
        bool drawn = false;
    };
    static View viewOf(const SweeperDrawing& drawing);

    // By chunk: a chunk's address that another chunk takes later finds points that differ, and starts again.
    std::map<const qoDataChunk<CoreSweeperWave>*, Curve> curves_;
};

// What a sweeper wave draws its sweeps with. Every drawn sweep gets a processor of its own for one render,
// made from the wave's processor: a copy with the sweep's kept pyramid for sweeps in grid order, a point
// list for sweeps that scanned back and forth or at random.
struct SweeperDrawing {
    static constexpr std::size_t kDrawnAtEachEnd = kHistoryDrawnAtEachEnd;

    // The wave's processor: settings, axes, colour and cursors of every drawn sweep.
    DataProcessorWaveSVGSequential& processor;
    // The wave's signal: which values of a sweep are drawn.
    const ConverterToWaveSVG& converter;
    // Every drawn sweep is first combined with it when it holds data.
    const CoreSweeperWave& reference;
    SweeperCurves& curves;
};

// The wave's histogram layer in its signal group's canvas.
struct SweeperHistogramLayer {
    PNGCanvas& canvas;
    std::string layerName;
    bool shown = false;
};

// Called with the processor of the newest sweep after its math and markers: the wave publishes its math
// values and clamping from it.
using NewestSweepHandler = std::function<void(DataProcessorStatsBase& processor)>;

// Draws the sweeps whose history entries are active, each in its entry's colour (the newest in the wave's
// own style when its entry chose none): all of them while at most ten are active, else the ten oldest
// and the ten newest. The math and markers follow the newest sweep when it is drawn. Returns what the
// drawn sweeps span. Sweep chunks and history entries pair up by position, oldest first.
WaveExtents renderSweeperHistory(const SweeperDrawing& drawing, const qoData<CoreSweeperWave>& sweeps,
                                 const qoData<qoWaveProperty>& history, std::ostream& out,
                                 const SweeperHistogramLayer* histogramLayer,
                                 const NewestSweepHandler& newest);

// The newest sweep of the history entry with this id; an empty wave for id 0 or an id no entry has.
CoreSweeperWave selectSweeperReference(const qoData<CoreSweeperWave>& sweeps,
                                       const qoData<qoWaveProperty>& history, uint64_t id);

// A wave's node path below its sweep module: from the '/' that ends the first "/sweep/" on; the whole
// path when it has none.
std::string sweeperModuleNodePath(const std::string& path);

}  // namespace kelvor
