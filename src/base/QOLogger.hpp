#pragma once

// The global Boost.Log logger behind QO_LOG. Most code should use QO_LOG from base/Logging.hpp, which keeps
// these heavy headers out of its includes.

#include "base/Logging.hpp"

#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/severity_logger.hpp>

namespace kelvor::logging {

BOOST_LOG_GLOBAL_LOGGER(qoLogger, boost::log::sources::severity_logger_mt<severity_level>)

}  // namespace kelvor::logging
