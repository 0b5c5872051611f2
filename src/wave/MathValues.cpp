/*
 * Passes the finished math results of a wave to a sink, one call per value. The settings choose
 * the selectors, the property tables supply the keys, and each source looks up its value by key.
 * Nothing is computed from samples here, so the sources must already be filled.
 */
#include "wave/MathValues.hpp"

#include "wave/DataProcessorBase.hpp"
#include "wave/MathProperties.hpp"

namespace kelvor {

namespace {

// Source needs only a getParameter that takes a key. An exception from it or from the sink ends
// the whole update, leaving later values unpublished.
template <class Source>
void publishAll(int32_t selector, const Source& source, const MathValueSink& sink) {
    const std::string path = getMathSelectorPath(selector);
    for (const MathProperty& property : getMathPropertyTable(selector)) {
        sink(path, property.key, source.getParameter(property.key));
    }
}

}  // namespace

void updateMathValues(const DataProcessorStatsBase& processor, const MathValueSink& sink) {
    const DataProcessorParameters& settings = processor.settings;
    if (settings.peaksEnabled) {
        publishAll(MathSelector::peak, processor.peakFilter, sink);
    }
    if (settings.histogramEnabled) {
        publishAll(MathSelector::histogram, processor.histogram, sink);
    }
    if (settings.waveStatisticsEnabled) {
        publishAll(MathSelector::plotArea, processor.areaStatistics, sink);
    }
    if (settings.cursorAreaEnabled) {
        publishAll(MathSelector::cursorArea, processor.cursorStatistics, sink);
    }
    if (settings.trackingEnabled) {
        // Tracking reads the same object as the cursor area; only the keys differ.
        publishAll(MathSelector::tracking, processor.cursorStatistics, sink);
    }
}

}  // namespace kelvor
