/*
 * Draws a sweeper's history as waves, pairing sweeps and entries by position from the oldest on.
 * For each chosen sweep, renderSweeperHistory gets a filled processor from SweeperCurves::convert,
 * writes the wave with it and merges what it spans. The curves in curves_ carry converted points
 * from one render to the next, so dropUndrawn must run after the last convert of a render. The
 * remaining functions look up a reference sweep and shorten a node path.
 */
#include "wave/SweeperHistory.hpp"

#include "plot/PNGCanvas.hpp"
#include "wave/HistoryEntries.hpp"
#include "wave/DataProcessorWaveSVGRandom.hpp"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kelvor {

// The values follow the member order of View. Its defaulted comparison covers each of them, so a
// further setting that changes converted points has to be added here too, or convert would reuse
// stale ones.
SweeperCurves::View SweeperCurves::viewOf(const SweeperDrawing& drawing) {
    const ConverterToWaveSVG& converter = drawing.converter;
    const Limit& x = drawing.processor.xLimit;
    return View{converter.signalIndex, converter.variable, converter.sweeperReferenceType, converter.bw,
                converter.power, static_cast<int32_t>(x.mapping), x.pStart, x.pEnd, x.screenSize,
                x.secureMappedLimit(), x.secureMappedRange()};
}

std::unique_ptr<DataProcessorWaveSVGBase> SweeperCurves::convert(const SweeperDrawing& drawing, const ChunkPtr& chunk,
                                                                 bool newestChunk) {
    // A copy, as the drawing's converter is const and serves each sweep in turn, while the
    // processor set below belongs to this sweep alone.
    ConverterToWaveSVG converter = drawing.converter;
    const CoreSweeperWave& sweep = chunk->data.back();
    // Scan modes 2 and 3 visit the grid out of order.
    if (sweep.sweepmode == 2 || sweep.sweepmode == 3) {
        // Nothing is kept on this path, so a curve left from an earlier conversion of this chunk
        // stays unmarked and goes in dropUndrawn.
        auto processor = std::make_unique<DataProcessorWaveSVGRandom>(drawing.processor);
        converter.processor = processor.get();
        converter.convertSweeperChunk(*chunk, drawing.reference);
        return processor;
    }
    Curve& curve = curves_[chunk.get()];
    curve.drawn = true;
    auto processor = std::make_unique<DataProcessorWaveSVGSequential>(drawing.processor);
    processor->pyramid = curve.pyramid;
    const View view = viewOf(drawing);
    // A reference may change without its sweep: a sweep drawn against one is walked each time.
    const bool settles = !newestChunk && drawing.reference.samplecount == 0;
    // The kept points still hold here. No conversion runs on this path, so the signal kind and the
    // data ranges are filled in by hand before resume().
    if (settles && curve.settled == chunk && curve.view == view) {
        processor->signalKind = converter.signalIndex;
        processor->xDataRange = curve.xRange;
        processor->yDataRange = curve.yRange;
        processor->resume();
        return processor;
    }
    converter.processor = processor.get();
    converter.convertSweeperChunk(*chunk, drawing.reference, curve.conversion);
    curve.pyramid = processor->pyramid;
    // An empty pointer makes the test above fail next time, so the newest sweep, or one drawn
    // against a reference, goes through the conversion again.
    curve.settled = settles ? chunk : ChunkPtr();
    curve.view = view;
    curve.xRange = processor->xDataRange;
    curve.yRange = processor->yDataRange;
    return processor;
}

void SweeperCurves::dropUndrawn() {
    for (auto curve = curves_.begin(); curve != curves_.end();) {
        // Reads the mark and clears it in one step for the next render. erase returns the
        // following iterator, so the loop survives a removal.
        curve = std::exchange(curve->second.drawn, false) ? std::next(curve) : curves_.erase(curve);
    }
}

WaveExtents renderSweeperHistory(const SweeperDrawing& drawing, const qoData<CoreSweeperWave>& sweeps,
                                 const qoData<qoWaveProperty>& history, std::ostream& out,
                                 const SweeperHistogramLayer* histogramLayer,
                                 const NewestSweepHandler& newest) {
    WaveExtents extents;
    const std::vector<const qoDataChunk<qoWaveProperty>*> entries = [&history] {
        std::vector<const qoDataChunk<qoWaveProperty>*> list;
        for (const auto& chunk : history.chunks) {
            list.push_back(chunk.get());
        }
        return list;
    }();
    const std::size_t windowStart = historyWindowStart(history);
    const std::size_t n = sweeps.chunks.size();
    // With 30 sweeps, all holding data, and a window start of 20, the window is 10: index 20 has 9
    // sweeps after it and passes the test below, while index 19 has 10 and passes only if few
    // enough were drawn before it.
    const std::size_t window = n > windowStart ? n - windowStart : 0;
    std::size_t remaining = n;
    std::size_t drawn = 0;
    auto sweep = sweeps.chunks.begin();
    for (std::size_t k = 0; k < entries.size() && sweep != sweeps.chunks.end(); ++k, ++sweep) {
        const qoDataChunk<CoreSweeperWave>& chunk = **sweep;
        if (chunk.data.empty()) {
            continue;
        }
        --remaining;
        if (!((remaining < window || drawn < SweeperDrawing::kDrawnAtEachEnd) && isHistoryEntryShown(*entries[k]))) {
            continue;
        }
        ++drawn;
        const std::unique_ptr<DataProcessorWaveSVGBase> processor =
            drawing.curves.convert(drawing, *sweep, std::next(sweep) == sweeps.chunks.end());

        const uint32_t colour = entries[k]->data.back().color;
        // An entry followed by an empty one counts as the newest too.
        const bool newestEntry = k + 1 == entries.size() || entries[k + 1]->data.empty();
        if (newestEntry && colour == 0) {
            processor->render(out);
        } else {
            processor->writeWave(out, historyEntryColour(colour));
        }

        mergeDrawnExtents(extents, *processor);
        if (remaining == 0) {
            if (histogramLayer != nullptr) {
                processor->renderHistogram(histogramLayer->canvas.selectLayer(
                    PNGCanvas::kHistogramImage, histogramLayer->layerName, histogramLayer->shown));
            }
            processor->updateMath();
            processor->renderPeakMarkers(out);
            processor->renderStatisticsMarkers(out);
            if (newest) {
                newest(*processor);
            }
        }
    }
    drawing.curves.dropUndrawn();
    return extents;
}

CoreSweeperWave selectSweeperReference(const qoData<CoreSweeperWave>& sweeps,
                                       const qoData<qoWaveProperty>& history, uint64_t id) {
    CoreSweeperWave reference;
    if (id == 0) {
        return reference;
    }
    auto sweep = sweeps.chunks.begin();
    for (auto entry = history.chunks.begin(); entry != history.chunks.end() && sweep != sweeps.chunks.end();
         ++entry, ++sweep) {
        if (!(*entry)->data.empty() && (*entry)->data.back().id == id && !(*sweep)->data.empty()) {
            // The loop goes on after a match, so if several entries share the id, the last one
            // whose sweep holds data wins.
            reference = (*sweep)->data.back();
        }
    }
    return reference;
}

std::string sweeperModuleNodePath(const std::string& path) {
    static const std::string marker = "/sweep/";
    const std::size_t found = path.find(marker);
    // The - 1 keeps the marker's closing slash: "/a/sweep/b/c" has the marker at 2, is cut at 2 +
    // 7 - 1 = 8 and gives "/b/c".
    return found == std::string::npos ? path : path.substr(found + marker.size() - 1);
}

}  // namespace kelvor
