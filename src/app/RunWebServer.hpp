#pragma once

#include <cstdint>

namespace kelvor {

// The whole program: command line, banner, logging, auto-start, server run until a console stop event.
// Returns the exit code: 0 after a normal stop, --help or a valid --info; 1 otherwise.
int runWebServer(int argc, const char* const argv[], uint16_t defaultServerPort);

}  // namespace kelvor
