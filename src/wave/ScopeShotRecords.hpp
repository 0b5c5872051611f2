#pragma once

#include "base/ShotAverager.hpp"
#include "wave/DecimationPyramid.hpp"
#include "wave/WaveLimits.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

namespace kelvor {

class ScopeSpectrumWorkspace;

// What a scope job needs of its processor besides the samples and the display settings, copied when the
// job is posted.
struct ScopeShotProcessingProps {
    // Seconds per time-stamp tick of the scope node.
    double clockPeriod = NAN;
    // Seconds between samples.
    double dt = NAN;
    // Value per sample count.
    float scale = 1.0F;
    double offset = 0.0;
    // Seconds from the first sample to the trigger; a double, so that the points lie where the axis ends.
    double triggerDelay = 0.0;
    bool restartAveraging = false;
    int32_t averagingCount = 1;
    bool linearXAxis = true;
    // 0 linear, 1 cubic (shape-preserving).
    int32_t resampler = 0;
};

// The display points of one processed shot and the average they belong to. A processor owns one; a job
// borrows it by move and hands it back with the result, so that only one thread ever holds it.
struct ProcessedScopeShot {
    // Stored point values times yScale are the displayed values.
    double yScale = 1.0;
    // 0: nothing to take.
    uint64_t pointCount = 0;
    bool xRangeValid = false;
    double xStart = 0.0;
    double xEnd = 0.0;
    // The range of the values before averaging.
    bool yRangeValid = false;
    double yMin = 0.0;
    double yMax = 0.0;
    DecimationPyramid<double, float> points{kPyramidLevels};
    ShotAverager<float> averager;
    // This job restarted the average while averaging is on.
    bool averagingRestarted = false;
    // Kept from one spectrum to the next; none in the time domain.
    std::shared_ptr<ScopeSpectrumWorkspace> spectrumWorkspace;
};

}  // namespace kelvor
