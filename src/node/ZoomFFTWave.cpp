/*
 * Builds a spectrum wave with five named double signals of equal length and resizes all its
 * signals together with samplecount.
 */
#include "node/ZoomFFTWave.hpp"

#include <limits>

#include "client/QOAPIException.hpp"

namespace kelvor {

CoreSpectrumWave::CoreSpectrumWave(SpectrumResultType_enum type, uint64_t points) {
    if (type != SPECTRUM_RESULT_DEFAULT) {
        BOOST_THROW_EXCEPTION(QOAPIException("Unknown type for spectrum wave."));
    }
    samplecount = points;
    sampleformat = type;
    static const std::vector<std::string> names{"grid", "filter", "x", "y", "r"};
    doubleSignals = detail::makeDoubleSignals(names, points);
}

void CoreSpectrumWave::resize(uint64_t n) {
    samplecount = n;
    for (auto& [name, values] : doubleSignals) {
        // NaN keeps points not yet filled apart from a real 0.
        values.resize(n, std::numeric_limits<double>::quiet_NaN());
    }
    for (auto& [name, values] : uintSignals) {
        // Integers have no NaN, so new points start at 0.
        values.resize(n, 0);
    }
}

}  // namespace kelvor
