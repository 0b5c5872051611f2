/*
 * Keeps a short list of the highest peaks, sorted while candidates arrive, and serves them by
 * rank. Scaling happens on insertion, so the offset and scales must be set before the first
 * candidate.
 */
#include "wave/PeakFilter.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "node/PathIndex.hpp"

#include <algorithm>
#include <limits>

namespace kelvor {

void PeakFilter::setPeakCountLimit(uint64_t n) {
    peakCountLimit = std::min(n, kMaxPeakCount);
}

void PeakFilter::insertPeak(double x, double y) {
    const double height = y * yScale;
    // A full list turns away anything not above its lowest peak, without searching or moving
    // elements.
    if (!peaks.empty() && peaks.size() >= peakCountLimit && !(height > peaks.back().second)) {
        return;
    }
    // The strict comparison places equals behind earlier ones: with limit 3 and heights 9, 7, 4, a
    // new 7 goes third and the 4 drops out.
    const auto place = std::find_if(peaks.begin(), peaks.end(),
                                    [height](const Peak& peak) { return peak.second < height; });
    peaks.insert(place, Peak{(x - xOffset) * xScale, height});
    if (peaks.size() > peakCountLimit) {
        peaks.pop_back();
    }
}

double PeakFilter::getParameter(const std::string& name) const {
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos) {
        const uint64_t index = extractIndexFromPathLevel(name, 1);
        const std::string kind = name.substr(0, slash);
        if (kind == "pos" || kind == "height") {
            // The index is the rank, so "pos/0" belongs to the highest peak. NaN for a missing
            // rank lets a fixed set of keys be read however few peaks there are.
            if (index >= peaks.size()) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            const Peak& peak = peaks[static_cast<std::size_t>(index)];
            return kind == "pos" ? peak.first : peak.second;
        }
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal parameter name " + name + ".", 0x8000));
}

}  // namespace kelvor
