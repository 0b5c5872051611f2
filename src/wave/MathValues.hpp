#pragma once

#include <functional>
#include <string>

namespace kelvor {

class DataProcessorStatsBase;

// Receives one math result of a wave: the selector's path ("/math/peak", "/math/hist", "/math/wave",
// "/math/cursorarea", "/math/tracking"), the result's key and its value in physical units.
using MathValueSink =
    std::function<void(const std::string& selectorPath, const std::string& key, double value)>;

// Hands over what updateMath left in the processor, for each selector its settings switch on, in the order
// peak, histogram, plot area, cursor area, tracking; the wave publishes them as session-local values.
void updateMathValues(const DataProcessorStatsBase& processor, const MathValueSink& sink);

}  // namespace kelvor
