// The node types of whole waves, records and texts.
#include "node/DataImpl.hpp"

namespace kelvor {

template class qoData<CoreVectorData>;
template class qoData<qoPwaWave>;
template class qoData<qoScopeWave>;
template class qoData<qoTreeChanged>;
template class qoData<std::string>;
template class qoData<qoWaveProperty>;
template class qoData<CoreSweeperWave>;
template class qoData<CoreSpectrumWave>;
template class qoData<CoreAdvisorWave>;

}  // namespace kelvor
