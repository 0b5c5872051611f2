#pragma once

#include <string>

namespace kelvor {

// Shows the address in the user's browser (xdg-open) when there is a display; otherwise logs the address
// for the user to open. Failures are not reported: the program runs on without a browser.
void openBrowser(const std::string& address);

}  // namespace kelvor
