/*
 * The default for a directory that does not override module creation: it raises, so callers never
 * get a null pointer.
 */
#include "model/ModuleParameters.hpp"

#include "client/QOAPIException.hpp"
#include "model/ModuleRun.hpp"

#include <boost/throw_exception.hpp>

namespace kelvor {

std::shared_ptr<ModuleRun> ModuleDirectory::createModuleRun(const std::string& modulePath) {
    BOOST_THROW_EXCEPTION(QOAPIException("No module can be made for " + modulePath + " in this session."));
}

}  // namespace kelvor
