#pragma once

#include <cmath>
#include <cstdint>

#include "node/Data.hpp"

namespace kelvor::detail {

// Writing one grid cell of appendWindowFrom from the element e at or before the grid time g and the
// first element s after it. n is the cell's hit count before this hit; averaging is set when the
// cell already holds a value to average with.

struct CellPosition {
    uint64_t g;
    uint64_t eTime;
    uint64_t sTime;
    bool interpolate;

    bool sameTime() const { return static_cast<double>(sTime) - static_cast<double>(eTime) <= 0.5; }
    // The fraction is formed in single precision from the two differences.
    double fraction() const {
        return static_cast<double>(static_cast<float>(g - eTime) / static_cast<float>(sTime - eTime));
    }
    // The value at g, as the interpolation mode and the two neighbours give it.
    double valueAt(double e, double s) const {
        if (sameTime()) {
            return e;
        }
        return interpolate ? e + (s - e) * fraction() : s;
    }
    // The time stamp a freshly written cell carries.
    uint64_t cellTime() const {
        if (sameTime()) {
            return eTime;
        }
        return interpolate ? g : sTime;
    }
};

inline double runningMean(double old, double added, uint32_t n) {
    return (static_cast<double>(n) * old + added) / (static_cast<double>(n) + 1.0);
}

// Every analog field of a record, interpolated or averaged alike.
template <typename T, typename... Fields>
void writeAnalogCell(T& cell, const T& e, const T& s, const CellPosition& at, bool averaging, uint32_t n,
                     Fields... fields) {
    if (averaging) {
        ((cell.*fields = runningMean(cell.*fields, at.valueAt(e.*fields, s.*fields), n)), ...);
        return;
    }
    // Digital fields (bits, flags, trigger) come from e unless s is taken whole.
    cell = (!at.sameTime() && !at.interpolate) ? s : e;
    cell.timestamp = at.cellTime();
    if (at.interpolate && !at.sameTime()) {
        ((cell.*fields = at.valueAt(e.*fields, s.*fields)), ...);
    }
}

inline void writeCell(CoreDouble& cell, const CoreDouble& e, const CoreDouble& s, uint64_t g,
                      bool interpolate, bool averaging, uint32_t n) {
    writeAnalogCell(cell, e, s, {g, e.timestamp, s.timestamp, interpolate}, averaging, n, &CoreDouble::value);
}

inline void writeCell(qoAuxInSample& cell, const qoAuxInSample& e, const qoAuxInSample& s, uint64_t g,
                      bool interpolate, bool averaging, uint32_t n) {
    writeAnalogCell(cell, e, s, {g, e.timestamp, s.timestamp, interpolate}, averaging, n, &qoAuxInSample::ch0,
                    &qoAuxInSample::ch1);
}

inline void writeCell(qoDemodSample& cell, const qoDemodSample& e, const qoDemodSample& s, uint64_t g,
                      bool interpolate, bool averaging, uint32_t n) {
    writeAnalogCell(cell, e, s, {g, e.timestamp, s.timestamp, interpolate}, averaging, n, &qoDemodSample::x,
                    &qoDemodSample::y, &qoDemodSample::frequency, &qoDemodSample::phase,
                    &qoDemodSample::auxin0, &qoDemodSample::auxin1);
}

inline void writeCell(CoreImpedanceSample& cell, const CoreImpedanceSample& e, const CoreImpedanceSample& s,
                      uint64_t g, bool interpolate, bool averaging, uint32_t n) {
    writeAnalogCell(cell, e, s, {g, e.timestamp, s.timestamp, interpolate}, averaging, n,
                    &CoreImpedanceSample::realz, &CoreImpedanceSample::imagz, &CoreImpedanceSample::frequency,
                    &CoreImpedanceSample::phase, &CoreImpedanceSample::param0, &CoreImpedanceSample::param1,
                    &CoreImpedanceSample::drive, &CoreImpedanceSample::bias);
}

// Integers keep their first hit; the interpolated step is rounded in single precision.
inline void writeCell(CoreInteger& cell, const CoreInteger& e, const CoreInteger& s, uint64_t g,
                      bool interpolate, bool averaging, uint32_t) {
    if (averaging) {
        return;
    }
    const CellPosition at{g, e.timestamp, s.timestamp, interpolate};
    if (at.sameTime()) {
        cell = e;
    } else if (interpolate) {
        const float step = static_cast<float>(s.value - e.value) * static_cast<float>(at.fraction());
        cell = CoreInteger{g, e.value + static_cast<int64_t>(std::round(step))};
    } else {
        cell = s;
    }
}

inline void writeCell(CoreVectorData& cell, const CoreVectorData& e, const CoreVectorData&, uint64_t, bool,
                      bool averaging, uint32_t) {
    if (averaging) {
        return;
    }
    cell = CoreVectorData();
    cell.timestamp = e.timestamp;
    cell.elementType = e.elementType;
}

// Records that cannot be interpolated: a copy of the element at or before the grid time, first hit only.
template <typename T>
void writeCell(T& cell, const T& e, const T&, uint64_t, bool, bool averaging, uint32_t) {
    if (!averaging) {
        cell = e;
    }
}

}  // namespace kelvor::detail
