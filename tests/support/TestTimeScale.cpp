/*
 * Returns the time factor that was compiled into this one source file.
 */
#include "support/TestTimeScale.hpp"

namespace kelvor::test {

int timeScale() {
    return KELVOR_TEST_TIME_SCALE;
}

}  // namespace kelvor::test
