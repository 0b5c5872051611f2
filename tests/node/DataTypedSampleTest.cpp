// The shared node operations over the element types of single samples.
#include "NodeOperationsTests.hpp"

namespace kelvor::test {

using SampleTypes =
    ::testing::Types<CoreDouble, CoreInteger, CoreAsyncReply, CoreCounterSample, CoreImpedanceSample,
                     qoAuxInSample, qoDemodSample, qoDioSample, std::string>;
INSTANTIATE_TYPED_TEST_SUITE_P(Samples, NodeOperations, SampleTypes);

}  // namespace kelvor::test
