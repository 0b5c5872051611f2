#pragma once

#include "model/Limit.hpp"

namespace kelvor {

// The range an axis of a plot kind starts with until the layout and its signals refine it: linear, the
// window over the whole range, unit scale 1, and fixed limits (automatic scaling moves only the window).
void setAxisDefaults(Limit& limit, double lo, double hi, alignment_enum alignment, scaling_enum scaling,
                     const char* label, const char* symbol, const char* unit);

}  // namespace kelvor
