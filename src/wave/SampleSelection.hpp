#pragma once

#include "node/Samples.hpp"

#include <cstdint>

namespace kelvor {

// The field of a sample a wave shows, by the signal's index; an index the sample type does not know
// raises QOAPIException "Illegal signal index <index>".
double selectSignal(const qoDemodSample& sample, uint64_t index);
double selectSignal(const CoreImpedanceSample& sample, uint64_t index);
double selectSignal(const CoreCounterSample& sample, uint64_t index);
double selectSignal(const CoreDouble& sample, uint64_t index);

}  // namespace kelvor
