#include "wave/SweeperHistory.hpp"

#include "plot/PNGCanvas.hpp"
#include "wave/HistoryEntries.hpp"
#include "wave/DataProcessorWaveSVGRandom.hpp"

#include <memory>
#include <vector>

namespace kelvor {

namespace {

// Scan modes 2 and 3 visit the grid out of order.
std::unique_ptr<DataProcessorWaveSVGBase> processorFor(const CoreSweeperWave& sweep,
                                                       DataProcessorWaveSVGSequential& prototype) {
    if (sweep.sweepmode == 2 || sweep.sweepmode == 3) {
        return std::make_unique<DataProcessorWaveSVGRandom>(prototype);
    }
    return std::make_unique<DataProcessorWaveSVGSequential>(prototype);
}

}  // namespace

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
    const std::size_t window = n > windowStart ? n - windowStart : 0;
    std::size_t remaining = n;
    std::size_t drawn = 0;
    auto sweep = sweeps.chunks.begin();
    for (std::size_t k = 0; k < entries.size() && sweep != sweeps.chunks.end(); ++k, ++sweep) {
        const qoDataChunk<CoreSweeperWave>& chunk = **sweep;
        if (chunk.data.empty()) {
            continue;
        }
        const std::unique_ptr<DataProcessorWaveSVGBase> processor =
            processorFor(chunk.data.back(), drawing.processor);
        --remaining;
        if (!((remaining < window || drawn < SweeperDrawing::kDrawnAtEachEnd) && isHistoryEntryShown(*entries[k]))) {
            continue;
        }
        ++drawn;
        ConverterToWaveSVG converter = drawing.converter;
        converter.processor = processor.get();
        converter.convertSweeperChunk(chunk, drawing.reference);

        const uint32_t colour = entries[k]->data.back().color;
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
            reference = (*sweep)->data.back();
        }
    }
    return reference;
}

std::string sweeperModuleNodePath(const std::string& path) {
    static const std::string marker = "/sweep/";
    const std::size_t found = path.find(marker);
    return found == std::string::npos ? path : path.substr(found + marker.size() - 1);
}

}  // namespace kelvor
