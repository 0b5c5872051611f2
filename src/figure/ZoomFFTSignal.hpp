#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// What a spectrum wave of the zoom FFT tab shows, and the signal name that carries it to the plot:
// "zoomFFT", then "Pwr" for a power, "BWN" for a density per bandwidth, then the input: "XY" (mode 0),
// "R" (1), "Theta" (2), "Freq" (3) or "df" (any other).
struct ZoomFFTSignal {
    bool power = false;
    bool density = false;
    int64_t mode = 0;

    std::string name() const;
    // Reads a name back; a name of another form gives the default (amplitude of XY).
    static ZoomFFTSignal fromName(const std::string& signalName);
    // The value axis: label and unit of what the spectrum holds.
    std::string label() const;
    std::string unit() const;
};

}  // namespace kelvor
