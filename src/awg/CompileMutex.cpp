/*
 * Hands out the one process-wide mutex, constructed on first use.
 */
#include "awg/CompileMutex.hpp"

namespace kelvor {

std::mutex& compileMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace kelvor
