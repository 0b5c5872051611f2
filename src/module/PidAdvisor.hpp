#pragma once

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The PID advisor ("pidAdvisor"): models one PID (or PLL) loop of the instrument with a plant the user
// describes, proposes gains for a target bandwidth ("calculate"), publishes the loop's step and frequency
// responses, bandwidth, phase margin and stability, and tunes the gains on the running instrument by its
// error stream ("tune").
class PidAdvisor : public DAQBase {
public:
    PidAdvisor(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);
};

}  // namespace kelvor
