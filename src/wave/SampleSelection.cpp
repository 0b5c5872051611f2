/*
 * Turns a signal index into one number of a sample, with an overload for each sample type.
 * Demodulator and impedance samples also offer magnitude, angle and parts of the trigger word. An
 * index that matches nothing ends in throwExceptionIllegalIndex, except for CoreDouble, which has
 * a single value and ignores the index.
 */
#include "wave/SampleSelection.hpp"

#include "node/NodeErrors.hpp"

#include <cmath>

namespace kelvor {

namespace {

// Indices 100 to 117 select trigger bits 0 to 17 one at a time; index 118 selects the bits from 18
// upwards together.
constexpr uint64_t kFirstTriggerBit = 100;
constexpr uint64_t kTriggerHighBits = 118;

}  // namespace

double selectSignal(const qoDemodSample& sample, uint64_t index) {
    switch (index) {
        case 0: return sample.x;
        case 1: return sample.y;
        // Magnitude here and angle in radians below: x = 3 and y = 4 give 5 and about 0.927. atan2
        // keeps the quadrant and accepts x = 0.
        case 2: return std::sqrt(sample.x * sample.x + sample.y * sample.y);
        case 3: return std::atan2(sample.y, sample.x);
        case 4: return sample.frequency;
        case 5: return sample.phase;
        case 6: return sample.auxin0;
        case 7: return sample.auxin1;
        case 8: return sample.bits;
        case 9: return sample.trigger;
        case kTriggerHighBits: return sample.trigger >> 18;
        default: break;
    }
    if (index >= kFirstTriggerBit && index < kTriggerHighBits) {
        // Index 103 shifts by 3, so a trigger word of 8 gives 1.
        return (sample.trigger >> (index - kFirstTriggerBit)) & 1u;
    }
    throwExceptionIllegalIndex(index);
}

double selectSignal(const CoreImpedanceSample& sample, uint64_t index) {
    switch (index) {
        case 0: return sample.realz;
        case 1: return sample.imagz;
        case 2: return std::sqrt(sample.realz * sample.realz + sample.imagz * sample.imagz);
        case 3: return std::atan2(sample.imagz, sample.realz);
        case 4: return sample.frequency;
        case 5: return sample.phase;
        case 6: return sample.param0;
        case 7: return sample.param1;
        case 8: return sample.flags;
        case 9: return sample.trigger;
        case 10: return sample.drive;
        case 11: return sample.bias;
        case kTriggerHighBits: return sample.trigger & 0xFFFC0000u;
        default: break;
    }
    if (index >= kFirstTriggerBit && index < kTriggerHighBits) {
        // The bit is masked in place, so the result is 0 or the bit's weight: index 103 with a
        // trigger word of 8 gives 8.
        return sample.trigger & (1u << (index - kFirstTriggerBit));
    }
    throwExceptionIllegalIndex(index);
}

double selectSignal(const CoreCounterSample& sample, uint64_t index) {
    switch (index) {
        case 0: return sample.counter;
        case 1: return sample.id;
        default: throwExceptionIllegalIndex(index);
    }
}

double selectSignal(const CoreDouble& sample, uint64_t /*index*/) {
    return sample.value;
}

}  // namespace kelvor
