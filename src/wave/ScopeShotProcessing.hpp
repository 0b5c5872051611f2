#pragma once

#include "plot/DataProcessorParameters.hpp"
#include "wave/ScopeShotRecords.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

// Turns one finished scope shot into the display points of the result: a time trace, resampled onto the
// trigger while averaging so that successive shots line up, or with fftMode a one-sided spectrum
// (amplitude or power, optionally per bandwidth). Points are averaged over shots in the result's
// averager. Runs on the scope worker; raises "Unknown FFT window function." for an unknown window.
template <class Sample>
void processScopeShot(const std::vector<Sample>& samples, const ScopeShotProcessingProps& props,
                      const DataProcessorParameters& settings, ProcessedScopeShot& result);

// Whether a shot processed under `after` gives other points than under `before` (the view, or the
// spectrum's window, power or density).
bool scopeShotProcessingDiffers(const DataProcessorParameters& before, const DataProcessorParameters& after);

// Whole clock ticks per sample, floor(dt / clockPeriod + 0.5); none (0) unless that is finite and at least 1.
uint64_t scopeTicksPerSample(double dt, double clockPeriod);

}  // namespace kelvor
