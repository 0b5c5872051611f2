/*
 * Builds the implementation with the clock moved into it and hands it to the base class.
 */
#include "module/DAQZoomFFT.hpp"

#include "module/DAQZoomFFTImpl.hpp"

namespace kelvor {

DAQZoomFFT::DAQZoomFFT(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders, Clock clock)
    : DAQBase(std::make_shared<impl::DAQZoomFFTImpl>(sink, server, folders, std::move(clock))) {}

}  // namespace kelvor
