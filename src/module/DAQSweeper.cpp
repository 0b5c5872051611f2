/*
 * Builds the sweeper's implementation object and hands it to the base as a shared pointer.
 */
#include "module/DAQSweeper.hpp"

#include "module/DAQSweeperImpl.hpp"

namespace kelvor {

DAQSweeper::DAQSweeper(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBase(std::make_shared<impl::DAQSweeperImpl>(sink, server, folders)) {}

}  // namespace kelvor
