#pragma once

#include "node/Node.hpp"

#include <cstdint>

namespace kelvor {

// A new, empty node of the class that holds events of this value type; "Unknown event type." otherwise.
qoNodePtr createEventNode(std::uint32_t valueType);

}  // namespace kelvor
