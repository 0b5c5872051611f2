/*
 * Switches the terminal to unbuffered, silent input for one read and then restores the saved
 * settings.
 */
#include "base/KeyPress.hpp"

#include <termios.h>
#include <unistd.h>

namespace kelvor {

void waitForKeyPress() {
    termios saved{};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    termios raw = saved;
    // Without ICANON the read returns on a key, not on Enter.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key = 0;
    [[maybe_unused]] const auto count = ::read(STDIN_FILENO, &key, 1);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace kelvor
