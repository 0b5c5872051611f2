/*
 * Constructs the public module as a thin shell: an ImpedanceModuleImpl does the work and DAQBase
 * holds it.
 */
#include "module/ImpedanceModule.hpp"

#include "module/ImpedanceModuleImpl.hpp"

namespace kelvor {

ImpedanceModule::ImpedanceModule(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBase(std::make_shared<impl::ImpedanceModuleImpl>(sink, server, folders)) {}

}  // namespace kelvor
