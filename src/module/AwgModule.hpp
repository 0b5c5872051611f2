#pragma once

#include <memory>

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/SessionDevice.hpp"

namespace kelvor {

// The AWG module ("awgModule"): compiles a sequencer program (a file of its folder "src" or a text a client
// sets) into an ELF image in its folder "elf" and uploads the image into the instrument's AWG core, on its
// own thread. The module folder is the "directory" parameter joined with "awg"; every name a client gives
// must lie inside it, and uploads go only to the session's own device.
class AwgModule : public DAQBase {
public:
    AwgModule(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
              std::shared_ptr<const SessionDevice> sessionDevice);
};

}  // namespace kelvor
