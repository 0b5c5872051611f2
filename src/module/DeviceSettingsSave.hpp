#pragma once

#include <string>

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The deviceSettings module: after `execute` its thread runs "command" once: "save" writes the settings
// of "device" into path/filename.xml, "load" writes such a file into the instrument, "read" reads the
// instrument's settings for the next read. "finished" reads 1 when the command has ended and "errortext"
// says why it failed; a "filename" that is not one plain name is refused with the reason. "path" must lie inside the settings folder given here (the user's default settings
// folder when empty).
class DeviceSettingsSave : public DAQBase {
public:
    DeviceSettingsSave(ExceptionSink* sink, const ModuleServer& server,
                       const std::string& settingsFolder = {});
};

}  // namespace kelvor
