#include "wave/MathValues.hpp"

#include "wave/DataProcessorBase.hpp"

#include <array>

namespace kelvor {

namespace {

constexpr std::array<const char*, 10> kPeakKeys{"pos/0",    "pos/1",    "pos/2",    "pos/3",    "pos/4",
                                                "height/0", "height/1", "height/2", "height/3", "height/4"};
constexpr std::array<const char*, 3> kHistogramKeys{"count", "avg", "std"};
constexpr std::array<const char*, 6> kAreaKeys{"min", "max", "avg", "std", "count", "thd"};
constexpr std::array<const char*, 4> kTrackingKeys{"vcursor/0", "vcursor/1", "vcursor/ratio",
                                                   "vcursor/delta"};

template <class Keys, class Source>
void publishAll(const char* selectorPath, const Keys& keys, const Source& source, const MathValueSink& sink) {
    const std::string path(selectorPath);
    for (const char* key : keys) {
        sink(path, key, source.getParameter(key));
    }
}

}  // namespace

void updateMathValues(const DataProcessorStatsBase& processor, const MathValueSink& sink) {
    const DataProcessorParameters& settings = processor.settings;
    if (settings.peaksEnabled) {
        publishAll("/math/peak", kPeakKeys, processor.peakFilter, sink);
    }
    if (settings.histogramEnabled) {
        publishAll("/math/hist", kHistogramKeys, processor.histogram, sink);
    }
    if (settings.waveStatisticsEnabled) {
        publishAll("/math/wave", kAreaKeys, processor.areaStatistics, sink);
    }
    if (settings.cursorAreaEnabled) {
        publishAll("/math/cursorarea", kAreaKeys, processor.cursorStatistics, sink);
    }
    if (settings.trackingEnabled) {
        publishAll("/math/tracking", kTrackingKeys, processor.cursorStatistics, sink);
    }
}

}  // namespace kelvor
