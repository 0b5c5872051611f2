#include "node/ZoomFFTWave.hpp"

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

}  // namespace kelvor
