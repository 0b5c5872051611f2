#pragma once

#include <memory>

#include "module/DAQBase.hpp"

namespace kelvor {

// The deviceSettings module: "load" writes the device part of path/filename + ".xml" into the
// instrument, "read" reads the instrument's node values for the page root to save; "load_none" and
// "read_none" leave the instrument alone. A failure is kept in "error" and the task still finishes.
class DeviceSettingsSave : public DAQBase {
public:
    DeviceSettingsSave(ExceptionSink* sink, const ModuleServer& server);
};

}  // namespace kelvor
