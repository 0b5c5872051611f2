#pragma once

namespace kelvor {

// Waits for one key press on the terminal, without echo. Returns at once when standard input is not a
// terminal, so that scripts and services never hang here.
void waitForKeyPress();

}  // namespace kelvor
