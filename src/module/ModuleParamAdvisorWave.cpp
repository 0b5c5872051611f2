/*
 * Wraps the stored wave in a one-chunk node and replaces it as a whole, marking a change with each
 * replacement.
 */
#include "module/ModuleParamAdvisorWave.hpp"

#include "node/Data.hpp"

namespace kelvor {

qoNodePtr ModuleParamAdvisorWave::toNode() const {
    qoDataChunk<CoreAdvisorWave> chunk;
    chunk.data.push_back(wave_);
    return qoNodePtr(new qoData<CoreAdvisorWave>(0, chunk));
}

void ModuleParamAdvisorWave::setWave(CoreAdvisorWave wave) {
    warnIfDeprecated();
    wave_ = std::move(wave);
    markChanged();
}

}  // namespace kelvor
