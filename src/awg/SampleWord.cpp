/*
 * Packs an amplitude and two marker bits into a 16-bit sample word and unpacks them again.
 */
#include "awg/SampleWord.hpp"

#include "awg/TargetParameters.hpp"
#include "awg/WaveformGeneratorException.hpp"

#include <cmath>
#include <string>

namespace kelvor {

uint16_t makeSample(double amplitude, unsigned int markers) {
    // fmin and fmax ignore a NaN, so without this check it would become full scale.
    if (std::isnan(amplitude)) {
        throw WaveformGeneratorException("Value nan can not be represented in the target integer type.");
    }
    const double clamped = std::fmax(-1.0, std::fmin(1.0, amplitude));
    const double scale = static_cast<double>(sampleFullScale);
    // std::round rounds halves away from zero, as the words of the instrument's tools do.
    const auto level = static_cast<int32_t>(std::round(clamped * scale));
    // The mask cuts a negative level to 14 bits: -1 becomes 0x3FFF, and 0xFFFC after the shift.
    return static_cast<uint16_t>(((static_cast<uint32_t>(level) & 0x3FFFu) << 2) | (markers & 3u));
}

double sampleToDouble(uint16_t word) {
    // The signed cast makes the shift keep the sign: 0xFFFC gives -1.
    const auto level = static_cast<int16_t>(word) >> 2;
    return static_cast<double>(level) / static_cast<double>(sampleFullScale);
}

int sampleMarkers(uint16_t word) {
    return word & 3;
}

}  // namespace kelvor
