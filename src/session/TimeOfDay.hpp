#pragma once

#include <string>

namespace kelvor {

// "14:03:05": the local wall-clock time of day to the second, the first field of the session logs.
std::string localTimeOfDay();

}  // namespace kelvor
