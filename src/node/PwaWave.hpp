#pragma once

#include <cstdint>
#include <vector>

#include "node/Samples.hpp"

namespace kelvor {

struct QOEvent;

// One bin of a pulse-width-analyser histogram. r and theta are computed on first request.
struct qoPwaSample {
    double binphase = detail::kNaN;
    double x = detail::kNaN;
    double y = detail::kNaN;
    uint32_t countbin = 0;
    mutable double r = detail::kNaN;
    mutable double theta = detail::kNaN;

    double getR() const;
    double getTheta() const;
};

// 0 x, 1 y, 2 r, 3 theta, 4 countbin; any other index raises QOAPIException "Illegal signal index.".
double selectSignal(const qoPwaSample& sample, uint64_t index);

// One pulse-width-analyser histogram.
struct qoPwaWave {
    qoPwaWave() = default;
    // From the wave in the data area of a value type 8 event.
    explicit qoPwaWave(const QOEvent& event);

    uint64_t timestamp = 0;
    uint64_t samplecount = 0;
    double frequency = 0.0;
    uint32_t inputselect = 0;
    uint32_t oscselect = 0;
    uint32_t harmonic = 1;
    uint8_t type = 0;
    uint8_t mode = 0;
    uint8_t overflow = 0;
    uint8_t commensurable = 0;
    std::vector<qoPwaSample> bins;
};

}  // namespace kelvor
