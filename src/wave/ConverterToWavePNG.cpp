/*
 * Rasters the newest spectrum of a node in two passes over its grid. The first pass finds the x
 * and y ranges, the second, after the restart, sends the averaged points to the processor's
 * pyramid. A node without a spectrum empties the processor instead.
 */
#include "wave/ConverterToWavePNG.hpp"

#include "node/Data.hpp"
#include "wave/DataProcessorWavePNG.hpp"
#include "wave/SpectrumWaveValue.hpp"

#include <cmath>

namespace kelvor {

void ConverterToWavePNG::visit(qoData<CoreSpectrumWave>& node) {
    if (!node.empty() && !node.lastDataChunk().data.empty()) {
        convertSpectrum(node.lastDataChunk().data.back());
    } else if (processor != nullptr) {
        processor->restart(0, false);
    }
}

void ConverterToWavePNG::convertSpectrum(const CoreSpectrumWave& wave) {
    auto* target = dynamic_cast<DataProcessorWavePNG<double, double>*>(processor);
    if (target == nullptr) {
        return;
    }
    const std::vector<double>& grid = wave.getSignal("grid");
    if (grid.empty()) {
        target->restart(0, false);
        return;
    }
    const SpectrumWaveValue value(wave, variable, bw, target->filterCompensation, power);
    const bool linear = target->xLimit.mapping == mappingLinear;
    target->xDataRange.valid = false;
    target->yDataRange.valid = false;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const double x = grid[i];
        const double y = value(i);
        // Zero and negative x have no place on a logarithmic scale, so on a mapping that is not
        // linear they do not widen the range.
        if (!std::isnan(x) && (linear || x > 0.0)) {
            widenRange(target->xDataRange, x);
        }
        if (!std::isnan(y)) {
            widenRange(target->yDataRange, y);
        }
    }
    target->restart(grid.size(), true);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const double y = value(i);
        // The test comes before the averager is applied, so a NaN never enters the running average
        // of point i.
        if (!std::isnan(grid[i]) && !std::isnan(y)) {
            target->pyramid.addSample(grid[i], target->averager.apply(i, y));
        }
    }
}

}  // namespace kelvor
