#pragma once

namespace kelvor {

// A terminal has no window of its own to hide; what was printed so far still has to reach it.
void hideConsoleWindow();

}  // namespace kelvor
