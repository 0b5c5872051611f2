#include "base/OpenBrowser.hpp"

#include "base/Logging.hpp"
#include "base/ProcessSpawn.hpp"

#include <cstdlib>
#include <exception>

namespace kelvor {

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

void openBrowser(const std::string& address) {
    if (!hasDisplay()) {
        QO_LOG(logging::status) << "Open " << address << " in your browser.";
        return;
    }
    try {
        spawnDetachedProcess("xdg-open", {address}, true);
    } catch (const std::exception&) {
        // Like a shell that cannot open the address: the user opens it by hand.
    }
}

}  // namespace kelvor
