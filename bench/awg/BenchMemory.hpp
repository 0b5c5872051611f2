#pragma once

#include <sys/resource.h>

namespace kelvor {

// The process's peak resident set so far: run one benchmark per process to read its own.
inline double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace kelvor
