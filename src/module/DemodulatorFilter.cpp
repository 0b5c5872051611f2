/*
 * Converts between a low-pass filter's time constant and its 3 dB or noise-equivalent bandwidth,
 * taking a factor for the order from a table and dividing it by 2 pi times the given value.
 */
#include "module/DemodulatorFilter.hpp"

#include "client/QOAPIException.hpp"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <array>
#include <numbers>

namespace kelvor {

namespace {

// Entry n - 1 belongs to order n in both tables: order 4 reads 0.434979442046082 here.
constexpr std::array<double, 8> k3dB = {1.0,
                                        0.643594252905583,
                                        0.509824528533959,
                                        0.434979442046082,
                                        0.385614256734674,
                                        0.349945779099238,
                                        0.322629065141088,
                                        0.300845030979835};
constexpr std::array<double, 8> kNEBW = {1.570796326794897, 0.785398163397448, 0.589048622548086,
                                         0.490873852123405, 0.429512264413489, 0.386562922927733,
                                         0.354349660176354, 0.329039104803442};

// The range check comes before the cast, where order 0 would turn into a huge index.
double factorOf(const std::array<double, 8>& table, int64_t order) {
    if (order < DemodulatorFilter::kMinOrder || order > DemodulatorFilter::kMaxOrder) {
        BOOST_THROW_EXCEPTION(QOAPIException("Illegal order for demodulator."));
    }
    return table[static_cast<std::size_t>(order - 1)];
}

// With factor 1.0, x = 0.1 s gives about 1.59 Hz, and 1.59 Hz gives 0.1 s back. The floor keeps a
// zero from being divided by.
double convert(double factor, double x) {
    return factor / (2.0 * std::numbers::pi * std::max(x, 1e-15));
}

}  // namespace

double DemodulatorFilter::factor3dB(int64_t order) {
    return factorOf(k3dB, order);
}

double DemodulatorFilter::factorNEBW(int64_t order) {
    return factorOf(kNEBW, order);
}

double DemodulatorFilter::convertTcBw3dB(int64_t order, double x) {
    return convert(factor3dB(order), x);
}

double DemodulatorFilter::convertTcNEBW(int64_t order, double x) {
    return convert(factorNEBW(order), x);
}

}  // namespace kelvor
