// The shared node operations over the element types of waves and other composite records.
#include "NodeOperationsTests.hpp"

namespace kelvor::test {

using WaveTypes = ::testing::Types<CoreVectorData, qoPwaWave, qoScopeWave, qoTreeChanged, qoWaveProperty,
                                   CoreSweeperWave, CoreSpectrumWave, CoreAdvisorWave>;
INSTANTIATE_TYPED_TEST_SUITE_P(Waves, NodeOperations, WaveTypes);

}  // namespace kelvor::test
