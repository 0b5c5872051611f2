/*
 * Creates the PllAdvisorImpl that does the work and hands it to DAQBase.
 */
#include "module/PllAdvisor.hpp"

#include "module/PllAdvisorImpl.hpp"

namespace kelvor {

PllAdvisor::PllAdvisor(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBase(std::make_shared<impl::PllAdvisorImpl>(sink, server, folders)) {}

}  // namespace kelvor
