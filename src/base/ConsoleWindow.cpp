/*
 * Hiding here only flushes standard output, so buffered text gets shown.
 */
#include "base/ConsoleWindow.hpp"

#include <iostream>

namespace kelvor {

void hideConsoleWindow() {
    std::cout.flush();
}

}  // namespace kelvor
