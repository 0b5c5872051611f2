/*
 * Draws the records of a triggered node through one processor that is refilled for each record, or
 * for each row of a grid record. The loop picks records by their history entry and position,
 * converts and writes them row by row, and merges the span after each row. Since the processor
 * holds only its latest filling, the histogram, math and markers of the newest record come right
 * after its rows.
 */
#include "wave/TriggerRecords.hpp"

#include "node/Samples.hpp"
#include "plot/PNGCanvas.hpp"
#include "wave/TriggerGridRows.hpp"
#include "wave/HistoryEntries.hpp"

namespace kelvor {

template <class T>
WaveExtents renderTriggerRecords(const TriggerRecordDrawing& drawing, const qoData<T>& records,
                                 const qoData<qoWaveProperty>& history, std::ostream& out,
                                 const SweeperHistogramLayer* histogramLayer, const NewestSweepHandler& newest) {
    WaveExtents extents;
    if (records.chunks.empty() || history.chunks.empty()) {
        return extents;
    }
    DataProcessorWaveSVGTimestamp& processor = drawing.processor;
    const std::size_t n = records.chunks.size();
    const std::size_t start = historyWindowStart(history);
    const std::size_t window = n > start ? n - start : 0;
    ConverterToWaveSVG converter = drawing.converter;
    converter.processor = &processor;
    std::size_t drawn = 0;
    std::size_t after = n;
    auto entry = history.chunks.begin();
    for (auto record = records.chunks.begin(); record != records.chunks.end() && entry != history.chunks.end();
         ++record, ++entry) {
        // Now the number of records that follow this one. With 30 records and a start of 20 the
        // window is 10, so index 20 (after is 9) passes, and index 19 (after is 10) passes only
        // while fewer than kHistoryDrawnAtEachEnd were drawn.
        --after;
        if (!isHistoryEntryShown(**entry) || !(after < window || drawn < kHistoryDrawnAtEachEnd)) {
            continue;
        }
        ++drawn;
        const qoDataChunk<T>& chunk = **record;
        // Compared by address. newestRecord is a reference member, so the assignment outlasts this
        // call: one record redrawn alone sets no flags, while several drawn in turn set them for
        // each.
        if (drawing.newestRecord != &chunk) {
            processor.xChanged = true;
            processor.yChanged = true;
            drawing.newestRecord = &chunk;
        }
        const uint32_t colour = (*entry)->data.back().color;
        forEachRecordRow(chunk, [&](const qoDataChunk<T>& row) {
            // Every record, and every row of a grid, counts its x axis from its own trigger.
            processor.xOrigin = row.trigger;
            converter.convertTriggerChunk(row, records.clockBase);
            if (after == 0 && colour == 0) {
                processor.render(out);
            } else {
                processor.writeWave(out, historyEntryColour(colour));
            }
            // Merged inside the handler, because the next row replaces what the processor holds.
            mergeDrawnExtents(extents, processor);
        });
        if (after == 0) {
            if (histogramLayer != nullptr) {
                processor.renderHistogram(histogramLayer->canvas.selectLayer(
                    PNGCanvas::kHistogramImage, histogramLayer->layerName, histogramLayer->shown));
            }
            // For a grid record the processor now holds the last row handed over, so the values
            // describe that row and not the whole grid.
            processor.updateMath();
            processor.renderPeakMarkers(out);
            processor.renderStatisticsMarkers(out);
            if (newest) {
                newest(processor);
            }
        }
    }
    return extents;
}

// The template's body is only in this source, so each sample type needs an instantiation here; a
// call with a further type would fail to link.
template WaveExtents renderTriggerRecords(const TriggerRecordDrawing&, const qoData<qoDemodSample>&,
                                          const qoData<qoWaveProperty>&, std::ostream&,
                                          const SweeperHistogramLayer*, const NewestSweepHandler&);
template WaveExtents renderTriggerRecords(const TriggerRecordDrawing&, const qoData<CoreCounterSample>&,
                                          const qoData<qoWaveProperty>&, std::ostream&,
                                          const SweeperHistogramLayer*, const NewestSweepHandler&);
template WaveExtents renderTriggerRecords(const TriggerRecordDrawing&, const qoData<CoreDouble>&,
                                          const qoData<qoWaveProperty>&, std::ostream&,
                                          const SweeperHistogramLayer*, const NewestSweepHandler&);
template WaveExtents renderTriggerRecords(const TriggerRecordDrawing&, const qoData<CoreImpedanceSample>&,
                                          const qoData<qoWaveProperty>&, std::ostream&,
                                          const SweeperHistogramLayer*, const NewestSweepHandler&);

}  // namespace kelvor
