/*
 * Fills the range, window, scaling, texts and unit of a Limit in one call.
 */
#include "figure/AxisDefaults.hpp"

namespace kelvor {

void setAxisDefaults(Limit& limit, double lo, double hi, alignment_enum alignment, scaling_enum scaling,
                     const char* label, const char* symbol, const char* unit) {
    // Range and window start out equal: lo 0 and hi 10 make both 0 to 10.
    limit.pMin = limit.pStart = lo;
    limit.pMax = limit.pEnd = hi;
    limit.alignment = alignment;
    limit.mapping = mappingLinear;
    limit.autoScaling = scaling;
    limit.label = label;
    limit.symbol = symbol;
    limit.unit = unit;
    limit.unitScale = 1.0;
    limit.fixedLimits = true;
}

}  // namespace kelvor
