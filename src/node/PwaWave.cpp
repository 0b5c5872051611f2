/*
 * Copies a pulse-width-analyser histogram out of a raw event and reads single quantities from its
 * bins. The event constructor takes the header first, then one record per bin, leaving r and theta
 * as NaN. selectSignal picks one quantity of a bin and goes through getR or getTheta for the polar
 * ones, which compute the value and cache it in the bin.
 */
#include "node/PwaWave.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/QOAPIException.hpp"
#include "client/QOEvent.hpp"

namespace kelvor {

double qoPwaSample::getR() const {
    // NaN marks r as not yet computed, so a change of x or y after that no longer reaches it; x 3
    // and y 4 give 5.
    if (std::isnan(r)) {
        r = std::sqrt(x * x + y * y);
    }
    return r;
}

double qoPwaSample::getTheta() const {
    if (std::isnan(theta)) {
        theta = std::atan2(y, x);
    }
    return theta;
}

double selectSignal(const qoPwaSample& sample, uint64_t index) {
    switch (index) {
        case 0:
            return sample.x;
        case 1:
            return sample.y;
        case 2:
            return sample.getR();
        case 3:
            return sample.getTheta();
        case 4:
            return static_cast<double>(sample.countbin);
        default:
            BOOST_THROW_EXCEPTION(QOAPIException("Illegal signal index."));
    }
}

qoPwaWave::qoPwaWave(const QOEvent& event) {
    QOPwaWave header;
    std::memcpy(&header, event.data, sizeof(header));
    timestamp = header.timeStamp;
    samplecount = header.sampleCount;
    frequency = header.frequency;
    inputselect = header.inputSelect;
    oscselect = header.oscSelect;
    harmonic = header.harmonic;
    type = header.pwaType;
    mode = header.mode;
    overflow = header.overflow;
    commensurable = header.commensurable;
    // A bin count from the wire never reads past the data area.
    constexpr std::size_t kMaxBins = (QOEvent::kDataAreaSize - sizeof(QOPwaWave)) / sizeof(QOPwaSample);
    const std::size_t binCount = std::min<std::size_t>(header.binCount, kMaxBins);
    bins.reserve(binCount);
    const uint8_t* at = event.data + sizeof(QOPwaWave);
    for (std::size_t i = 0; i < binCount; ++i, at += sizeof(QOPwaSample)) {
        QOPwaSample bin;
        std::memcpy(&bin, at, sizeof(bin));
        // The new bin's r and theta stay NaN, which makes the getters derive them later.
        qoPwaSample& made = bins.emplace_back();
        made.binphase = bin.binPhase;
        made.x = bin.x;
        made.y = bin.y;
        made.countbin = bin.countBin;
    }
}

}  // namespace kelvor
