#pragma once

// Boost 1.74's JSON parser of the property tree includes <boost/bind.hpp> and uses its placeholders from
// the global namespace, which Boost announces as deprecated in every file unless they are asked for.
#ifndef BOOST_BIND_GLOBAL_PLACEHOLDERS
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#endif
#include <boost/property_tree/json_parser.hpp>
