/*
 * Works out the memory load in two steps, with the parsing kept apart from the file access.
 */
#include "session/MemoryLoad.hpp"

#include <fstream>
#include <sstream>

namespace kelvor {

float memoryLoadFromMeminfo(const std::string& meminfo) {
    std::istringstream lines(meminfo);
    std::string key;
    double total = 0;
    // -1 stands for a line not found, because 0 is a possible amount.
    double available = -1;
    double value = 0;
    std::string unit;
    while (lines >> key >> value) {
        if (key == "MemTotal:") {
            total = value;
        } else if (key == "MemAvailable:") {
            available = value;
        }
        // Drops the rest of the line, so lines with and without a unit parse alike.
        std::getline(lines, unit);
    }
    if (total <= 0 || available < 0 || available > total) {
        return 0.0F;
    }
    return static_cast<float>(100.0 * (1.0 - available / total));
}

float machineMemoryLoad() {
    // A stream, not a sized read: files of /proc report a size of 0.
    std::ifstream file("/proc/meminfo");
    std::ostringstream meminfo;
    meminfo << file.rdbuf();
    return memoryLoadFromMeminfo(meminfo.str());
}

}  // namespace kelvor
