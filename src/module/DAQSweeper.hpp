#pragma once

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The sweep module ("sweep"): steps a node, normally an oscillator frequency, through a grid and records
// per point the mean, standard deviation and power of every subscribed signal once it settled. Results are
// read as sweeper waves, one node per signal plus "/history"; with a "filename" each finished sweep is also
// saved (sweep_NNN for the name "sweep"). Runs its own thread.
class DAQSweeper : public DAQBase {
public:
    DAQSweeper(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);
};

}  // namespace kelvor
