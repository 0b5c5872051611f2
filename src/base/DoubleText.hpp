#pragma once

#include <string>

namespace kelvor {

// The shortest "%g"-style text that reads back as the same double; "nan", "inf", a "-" whenever the sign
// bit is set.
std::string doubleText(double value);

}  // namespace kelvor
