#pragma once

#include "node/Data.hpp"
#include "plot/SVGWaveBase.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/SweeperHistory.hpp"

#include <ostream>

namespace kelvor {

// What a trigger wave draws its records with: its one processor, refilled for every record in turn, and
// the identity of the newest record it drew, which tells when the processor must recompute everything.
struct TriggerRecordDrawing {
    DataProcessorWaveSVGTimestamp& processor;
    // The wave's signal: which values of a record are drawn.
    const ConverterToWaveSVG& converter;
    const void*& newestRecord;
};

// Draws the records (chunks of a triggered node, each against its own trigger time) whose history entries
// are shown, in their entries' colours: all while at most ten are shown, else the ten oldest and the ten
// newest. The newest record, when shown, is drawn in the wave's own style unless its entry chose a colour,
// and gets the histogram, the math and the markers. Returns what the drawn records span.
template <class T>
WaveExtents renderTriggerRecords(const TriggerRecordDrawing& drawing, const qoData<T>& records,
                                 const qoData<qoWaveProperty>& history, std::ostream& out,
                                 const SweeperHistogramLayer* histogramLayer, const NewestSweepHandler& newest);

}  // namespace kelvor
