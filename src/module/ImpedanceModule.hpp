#pragma once

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The impedance module ("impedanceModule"): calibrates an instrument's impedance analyser step by step
// with frequency sweeps of a private sweep module and transfers the finished calibration to the
// instrument as a JSON document, kept as a local file too. Runs its own thread.
class ImpedanceModule : public DAQBase {
public:
    ImpedanceModule(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);
};

}  // namespace kelvor
