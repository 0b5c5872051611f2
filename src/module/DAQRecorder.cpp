/*
 * Builds the recorder's implementation and hands it to the base class, through which the public
 * object works.
 */
#include "module/DAQRecorder.hpp"

#include "module/DAQRecorderImpl.hpp"

namespace kelvor {

DAQRecorder::DAQRecorder(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                         double bufferSize, uint32_t flags)
    : DAQBase(std::make_shared<impl::DAQRecorderImpl>(sink, server, folders, bufferSize, flags)) {}

}  // namespace kelvor
