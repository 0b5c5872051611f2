#pragma once

#include <cstdint>
#include <vector>

#include "module/DAQBwTc.hpp"

namespace kelvor {

// The per-point tables of one sweep, in grid order until a scan mode rearranges them.
struct SweepPoints {
    std::vector<double> grid;
    // Noise-equivalent bandwidth after rounding the time constant to the instrument.
    std::vector<double> bandwidth;
    std::vector<double> timeconstant;
    std::vector<double> settling;
    std::vector<uint8_t> sinc;
    std::vector<double> averagingTc;

    std::size_t size() const { return grid.size(); }
};

// Point l of `count` from lo to hi; with `logarithmic` the ends are decades (log10 of start and stop,
// floored at 1e-15 and 1e-12).
std::vector<double> sweepGrid(double start, double stop, uint64_t count, bool logarithmic);

// What the bandwidth, settling and averaging of every point follow from.
struct PointPlan {
    bool fast = false;
    int32_t bandwidthControl = 2;
    int64_t order = 1;
    double bandwidth = 0.0;
    // Per order 1 to 8 (index 0 to 7).
    double bandwidthLimit[8] = {};
    // 1 / sqrt(10^(suppression / (order * 10)) - 1), or 1e9 without suppression.
    double omegaRatio = 1e9;
    bool sincFilter = false;
    bool sincSeen = false;
    bool bandwidthOverlap = false;
    bool anyTakesPart = true;
    double settlingFactor = 5.0;
    double settlingTime = 0.0;
    double boxcarTime = 0.0;
    bool boxcarTracks = false;
    double boxcarPeriods = 0.0;
    double averagingTcFactor = 5.0;
};

struct PreparedPoints {
    SweepPoints points;
    // Settling and averaging of all points, seconds (without the per-point overhead).
    double totalTime = 0.0;
    double maxMinSettle = 0.0;
};

// Fills the tables for the grid; each time constant is one the instrument can realise. Per-point times are
// capped at kMaxPointSeconds.
PreparedPoints preparePoints(std::vector<double> grid, const PointPlan& plan, const HwTimeConstant& rules);

// Scan 2 appends the mirror image (up, then down), 3 reverses; others leave the tables.
void applyScanMode(SweepPoints& points, int64_t scan);
// The order in which the loop visits the points: binary (1) visits coarse points first.
std::vector<uint64_t> buildScanOrder(uint64_t count, int64_t scan);

}  // namespace kelvor
