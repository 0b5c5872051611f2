#pragma once

#include <cstdint>

namespace kelvor {

// A sample word: the signed 14-bit amplitude in bits 15..2 (+1.0 is the target's full scale), two marker
// bits in bits 1..0.

// Clamps to [-1, 1] and rounds half away from zero. An amplitude that is no number has no word: it
// raises WaveformGeneratorException, which the compiler reports like every generator error.
uint16_t makeSample(double amplitude, unsigned int markers);
double sampleToDouble(uint16_t word);
int sampleMarkers(uint16_t word);

}  // namespace kelvor
