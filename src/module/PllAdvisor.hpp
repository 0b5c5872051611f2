#pragma once

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The phase-locked loop advisor ("pllAdvisor"): from a target bandwidth and a demodulator filter order it
// proposes the loop's demodulator bandwidth, rate and P and I coefficients; for any coefficients it publishes
// the closed-loop response ("bode"), the bandwidth, the phase margin and whether the loop is stable. A
// calculator driven by its parameters: it reads nothing from the instrument.
class PllAdvisor : public DAQBase {
public:
    PllAdvisor(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);
};

}  // namespace kelvor
