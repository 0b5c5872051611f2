/*
 * Builds an advisor response either empty, with its three signal names present, or from three
 * vectors whose common length becomes the sample count.
 */
#include "node/AdvisorWave.hpp"

#include "client/QOAPIException.hpp"

namespace kelvor {

CoreAdvisorWave::CoreAdvisorWave() : signals{{"grid", {}}, {"x", {}}, {"y", {}}} {}

CoreAdvisorWave::CoreAdvisorWave(AdvisorResultType_enum type, uint8_t waveFlags,
                                 const std::vector<double>& grid, const std::vector<double>& x,
                                 const std::vector<double>& y) {
    // Lengths 100, 100 and 100 pass; 100, 100 and 99 raise.
    if (x.size() != grid.size() || y.size() != grid.size()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Illegal size of vectors in CoreAdvisorWave."));
    }
    samplecount = grid.size();
    flags = waveFlags;
    sampleformat = type;
    signals = {{"grid", grid}, {"x", x}, {"y", y}};
}

}  // namespace kelvor
