#pragma once

namespace kelvor::control::detail {

// Refines the first count roots (real and imaginary parts) of p[0 .. degree] by Newton steps on p itself.
void polishRoots(const double* p, int degree, int count, double* re, double* im);

}  // namespace kelvor::control::detail
