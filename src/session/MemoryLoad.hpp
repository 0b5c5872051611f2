#pragma once

#include <string>

namespace kelvor {

// The share of the machine's memory in use, in percent: 100 × (1 − MemAvailable / MemTotal) from a text
// in the form of /proc/meminfo; 0 when either line is missing, so that the guard stays quiet.
float memoryLoadFromMeminfo(const std::string& meminfo);
// The same for the running machine.
float machineMemoryLoad();

}  // namespace kelvor
