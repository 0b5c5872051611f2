#pragma once

#include <cstdint>

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The trigger module: records the subscribed signals in windows around the events of a software or
// hardware trigger, as segments or as grids, and saves them when a counted recording ends. Parameters
// below "trigger/" ("trigger/0/triggernode", "trigger/buffersize", ...); "error" tells why the last save
// failed.
class DAQRecorder : public DAQBase {
public:
    // The buffer size is at least 2 s.
    DAQRecorder(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                double bufferSize = 2.0, uint32_t flags = 0);
};

}  // namespace kelvor
