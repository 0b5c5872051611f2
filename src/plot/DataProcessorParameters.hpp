#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// The display and plot-math settings of a plot, copied into each of its waves and their data processors,
// which give the fields their meaning.
struct DataProcessorParameters {
    bool fftMode = false;
    bool timeAxis = false;
    bool harmonicAxis = false;
    bool histogramEnabled = false;
    bool waveStatisticsEnabled = false;
    bool peaksEnabled = false;
    bool cursorAreaEnabled = false;
    bool trackingEnabled = false;
    bool cursorAreaMarkers = false;
    bool holdShots = false;
    // Separates x and y in the text export.
    std::string delimiter = ";";
    uint64_t peakCount = 5;
    int64_t harmonicCount = 20;
    int32_t fftWindow = 1;
    bool fftPower = false;
    bool fftDensity = false;
    double densityBandwidth = 1.0;
    // Seconds a time trend keeps.
    double historyLength = 10.0;
    double fullScale = 1.0;
};

using PlotDisplaySettings = DataProcessorParameters;

}  // namespace kelvor
