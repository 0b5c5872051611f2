// The node types of the streamed samples.
#include "node/DataImpl.hpp"

namespace kelvor {

template class qoData<CoreDouble>;
template class qoData<CoreInteger>;
template class qoData<CoreAsyncReply>;
template class qoData<CoreCounterSample>;
template class qoData<CoreImpedanceSample>;
template class qoData<qoAuxInSample>;
template class qoData<qoDemodSample>;
template class qoData<qoDioSample>;

}  // namespace kelvor
