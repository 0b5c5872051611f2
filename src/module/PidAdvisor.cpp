/*
 * Builds the advisor's implementation and hands it to DAQBase as a shared pointer.
 */
#include "module/PidAdvisor.hpp"

#include "module/PidAdvisorImpl.hpp"

namespace kelvor {

PidAdvisor::PidAdvisor(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBase(std::make_shared<impl::PidAdvisorImpl>(sink, server, folders)) {}

}  // namespace kelvor
