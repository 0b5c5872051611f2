#pragma once

#include "control/TransferFn.hpp"

#include <utility>

namespace kelvor::control {

// Series product G·H; raises QOException when the sampling times differ.
TransferFn mult(const TransferFn& g, const TransferFn& h);
// Closed loop G / (1 - sign·G·H); raises QOException when the sampling times differ or its denominator
// cancels to rounding.
TransferFn feedback(const TransferFn& g, const TransferFn& h, double sign = -1.0);
// G^n, in place and returned.
TransferFn& raiseToPower(TransferFn& g, unsigned n);

// [N/N] Padé approximant of exp(-s·delay): numerator first, denominator leading coefficient 1.
std::pair<Poly, Poly> padeCoefficients(double delay, unsigned order);
// The Padé order for a delay: 4 up to 1 s, one more per second, at most 10; 0 without delay.
unsigned padeOrderFor(double delay);
// G with its delay replaced by a rational factor of the order padeOrderFor chooses.
TransferFn absorbDelay(const TransferFn& g);
// H(1/z).
TransferFn invertArgument(const TransferFn& h);

}  // namespace kelvor::control
