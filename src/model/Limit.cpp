/*
 * Does the arithmetic of an axis: the limits pMin to pMax, the visible window pStart to pEnd, and
 * their place on screenSize pixels. Both ranges are stored as linear values; a move maps them to
 * the axis's scale (linear, decades or decibels), shifts or resizes them there, and maps the
 * result back. Pans, zooms and positioning pass new windows through applyWindow, which can refuse
 * them, and then call fireChanged. updateMinMax instead lets limits and window follow data,
 * depending on autoScaling and fixedLimits.
 */
#include "model/Limit.hpp"

#include "base/Exception.hpp"
#include "base/FormatDouble.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

constexpr double kUpperFloor = 1e-12;
constexpr double kUpperCapDecades = 50.0;
// A mapped width below this fraction of its reference is degenerate: zooms widen it to the fraction.
constexpr double kGuardFraction = 1e-14;
// Smaller zoom factors, 0, negative ones and NaN count as this one, which makes the window 1000
// times as wide.
constexpr double kMinFactor = 0.001;
// Part of the data width by which an auto-ranged window may be too wide before it snaps to the data.
constexpr double kHysteresis = 0.4;
constexpr double kLinearMargin = 0.02;

// v when v > g, else g: a NaN yields g.
double atLeast(double v, double g) {
    return v > g ? v : g;
}

[[noreturn]] void illegalMapping() {
    BOOST_THROW_EXCEPTION(QOException("Illegal mapping value."));
}

[[noreturn]] void illegalAlignment() {
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal alignment value.", 0x8000));
}

[[noreturn]] void illegalScaling() {
    BOOST_THROW_EXCEPTION(QOException("Illegal scaling value."));
}

// The alignment, mapping and scaling checks share this range, so an enumerator above 2 in one of
// them needs a check of its own.
bool isEnumValue(int32_t value) {
    return value >= 0 && value <= 2;
}

}  // namespace

double getAlignmentPos(alignment_enum alignment) {
    switch (alignment) {
        case alignStart:
            return 0.0;
        case alignCenter:
            return 0.5;
        case alignEnd:
            return 1.0;
    }
    illegalAlignment();
}

Limit& Limit::operator=(const Limit& other) {
    if (this != &other) {
        // Cleared before copySettings, whose fireChanged would otherwise reach the target's old
        // callback. The source's callback is not taken over, and zoomRectangle keeps its value
        // too.
        changeCallback_ = nullptr;
        screenPosition = other.screenPosition;
        screenSize = other.screenSize;
        copySettings(other);
    }
    return *this;
}

void Limit::fireChanged() const {
    if (changeCallback_) {
        changeCallback_("");
    }
}

double Limit::decibelFactor() const {
    return powerCalculation ? 10.0 : 20.0;
}

double Limit::lowerFloor() const {
    return powerCalculation ? 1e-30 : 1e-15;
}

// Clamps before taking the logarithm: 0, a negative value or NaN maps to -12 decades, and values
// above 1e50 map to 50. A linear axis passes the value through unclamped.
double Limit::mapUpper(double value) const {
    switch (mapping) {
        case mappingLinear:
            return value;
        case mappingLog:
            return std::min(std::log10(atLeast(value, kUpperFloor)), kUpperCapDecades);
        case mappingDb:
            return decibelFactor() * std::min(std::log10(atLeast(value, kUpperFloor)), kUpperCapDecades);
    }
    illegalMapping();
}

double Limit::mapLower(double value) const {
    switch (mapping) {
        case mappingLinear:
            return value;
        case mappingLog:
            return std::log10(atLeast(value, lowerFloor()));
        case mappingDb:
            return decibelFactor() * std::log10(atLeast(value, lowerFloor()));
    }
    illegalMapping();
}

// Undoes the maps except for their clamps: 40 dB of an amplitude gives 10^(40/20) = 100, but a log
// start of 0 comes back as the floor, 1e-15.
double Limit::unmap(double mapped) const {
    switch (mapping) {
        case mappingLinear:
            return mapped;
        case mappingLog:
            return std::pow(10.0, mapped);
        case mappingDb:
            return std::pow(10.0, mapped / decibelFactor());
    }
    illegalMapping();
}

// The size against which a mapped width counts as too small. On a linear axis it is the position
// itself, since doubles near 1e6 are spaced more coarsely than near 1; on a log axis the constant
// 10 sets the limit at 1e-13 decades.
double Limit::guardReference(double linearReference) const {
    switch (mapping) {
        case mappingLinear:
            return linearReference;
        case mappingLog:
            return 10.0;
        case mappingDb:
            return decibelFactor() * std::log10(linearReference);
    }
    illegalMapping();
}

double Limit::secureMappedStart() const {
    return mapLower(pStart);
}

double Limit::secureMappedEnd() const {
    return mapUpper(pEnd);
}

double Limit::secureMappedMin() const {
    return mapLower(pMin);
}

double Limit::secureMappedMax() const {
    return mapUpper(pMax);
}

// Start and end have different floors, so a log window with both edges at 0 still spans -12 -
// (-15) = 3 decades for amplitudes.
double Limit::secureMappedRange() const {
    return secureMappedEnd() - secureMappedStart();
}

double Limit::secureMappedLimit() const {
    return secureMappedMax() - secureMappedMin();
}

double Limit::mapClampMin(double value) const {
    return mapLower(value);
}

std::string Limit::getDbUnit() const {
    return mapping == mappingDb ? "dB" + unit : unit;
}

std::pair<std::string, double> Limit::getUnitPrefix(double value) const {
    if (mapping == mappingDb) {
        return {"", 1.0};
    }
    SIPrefix prefix = getSIPrefix(value, unit);
    return {std::move(prefix.prefix), prefix.factor};
}

// Finds the decimals that tell values one pixel apart: with factor 1, a linear range of 2 over 500
// pixels is 0.004 per pixel, and ceil(|log10(0.004)|) gives 3. A pixel worth 1 or more needs none.
int Limit::getPrecision(double value) const {
    if (screenSize <= 0) {
        return 0;
    }
    const double scale = getUnitPrefix(value).second;
    const double range = secureMappedRange();
    const double size = screenSize;
    double decimals = 0.0;
    if (mapping == mappingLog) {
        const double e = atLeast((std::pow(10.0, range) - 1.0) * value * scale / size, lowerFloor());
        decimals = std::log10(e) >= 0.0 ? 4.0 : std::ceil(std::fabs(std::log10(e))) + 1.0;
    } else if (range * scale / size < 1.0) {
        decimals = std::ceil(std::fabs(std::log10(atLeast(range * scale, lowerFloor()) / size)));
    }
    // A NaN fails this comparison and gets kMaxDecimals, so it never reaches the conversion to
    // int.
    return decimals <= kMaxDecimals ? static_cast<int>(decimals) : kMaxDecimals;
}

double Limit::getVisibleOffset() const {
    switch (mapping) {
        case mappingLog:
            return std::floor(secureMappedEnd());
        case mappingDb:
            return 0.0;
        case mappingLinear:
            break;
    }
    const double range = secureMappedRange();
    if (!(range > 0.0)) {
        return 0.0;
    }
    const double scale = getUnitPrefix(std::max(std::fabs(pEnd), std::fabs(pStart))).second;
    // Keeps the digits of pEnd down to the decade of the window's width. With factor 1, 1.23456 to
    // 1.23458 has range 2e-5, so d = -4, g = 1e4 and the offset is floor(12345.8) / 1e4 = 1.2345.
    // Wider windows, with d above -4, get no offset.
    const double d = std::ceil(std::log10(range * scale));
    if (d > -4.0) {
        return 0.0;
    }
    const double g = std::pow(10.0, std::fabs(d));
    const double offset = std::floor(std::fabs(pEnd * scale) * g) / g;
    if (offset == 0.0 || !std::isfinite(offset)) {
        return 0.0;
    }
    return pEnd > 0.0 ? offset : -offset;
}

double Limit::getLimitOffset() const {
    if (mapping == mappingLog) {
        return std::floor(secureMappedMax());
    }
    const double span = secureMappedLimit();
    const double max = secureMappedMax();
    const double scale = getUnitPrefix(span).second;
    // With factor 1, a span of 50 below a maximum of 1234567 gives d = 2 and e = 7; the difference
    // reaches 4, so step = 100 and the offset is 1234500.
    const double d = std::ceil(std::fabs(std::log10(span * scale)));
    const double e = std::ceil(std::log10(std::fabs(max * scale)));
    if (!(e - d >= 4.0)) {
        return 0.0;
    }
    const double step = std::pow(10.0, d);
    const double offset = std::floor(std::fabs(max) * scale / step) * step;
    if (!std::isfinite(offset)) {
        return 0.0;
    }
    return max > 0.0 ? offset : -offset;
}

// Takes both edges or neither. An ordered window cannot become empty or inverted, while one that
// already is may take any finite pair and so can still be panned.
bool Limit::applyWindow(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return false;
    }
    if (pEnd > pStart && !(end > start)) {
        return false;
    }
    pStart = start;
    pEnd = end;
    return true;
}

void Limit::setMinMax(double min, double max) {
    if (!std::isfinite(min) || !std::isfinite(max)) {
        return;
    }
    pMin = min;
    pMax = max;
    if (autoScaling != scalingManual) {
        pStart = min;
        pEnd = max;
    }
    fireChanged();
}

bool Limit::setMinMaxIfChanged(double min, double max) {
    if (!std::isfinite(min) || !std::isfinite(max)) {
        return false;
    }
    // A logarithmic axis measures a move in decades: its low end may move by many of them while staying
    // a tiny fraction of the linear span; an end that becomes positive is one it can show at last.
    const bool logarithmic = mapping != mappingLinear;
    const bool decades = logarithmic && min > 0.0 && max > 0.0 && pMin > 0.0 && pMax > 0.0;
    const auto at = [decades](double v) { return decades ? std::log10(v) : v; };
    // A move counts when it exceeds a thousandth of the smaller of the old and new spans. Linear
    // limits 0 to 100 ignore a new maximum of 100.05 (threshold 0.1); on a log axis, 1e-6 to 1
    // becoming 1e-5 to 1 moves one decade against 0.005 and is taken.
    const double threshold = 0.001 * std::min(std::fabs(at(pMax) - at(pMin)), std::fabs(at(max) - at(min)));
    const bool signChanged = logarithmic && ((min > 0.0) != (pMin > 0.0) || (max > 0.0) != (pMax > 0.0));
    if (!signChanged && !(std::fabs(at(min) - at(pMin)) > threshold || std::fabs(at(max) - at(pMax)) > threshold)) {
        return false;
    }
    setMinMax(min, max);
    return true;
}

void Limit::home() {
    pStart = pMin;
    pEnd = pMax;
    fireChanged();
}

void Limit::setAutoScaling(scaling_enum scaling) {
    if (!isEnumValue(scaling)) {
        illegalScaling();
    }
    if (scaling == scalingFull || scaling == scalingAuto) {
        pStart = pMin;
        pEnd = pMax;
    }
    autoScaling = scaling;
    fireChanged();
}

void Limit::setUnit(std::string unitText, double scale) {
    unit = std::move(unitText);
    unitScale = scale;
    fireChanged();
}

// The distance is in mapped units: 1 on a log axis takes a window of 10 to 1000 to 100 to 10000.
// The callback runs even when applyWindow refuses the move.
void Limit::doPan(double distance, double /*velocity: the gesture's speed is not used*/) {
    if (mapping == mappingLinear) {
        applyWindow(pStart + distance, pEnd + distance);
    } else {
        applyWindow(unmap(secureMappedStart() + distance), unmap(secureMappedEnd() + distance));
    }
    fireChanged();
}

void Limit::panByPixels(int64_t pixels) {
    if (screenSize <= 0) {
        return;
    }
    // The minus moves the window against the pixels: with 0 to 100 on 500 pixels, 50 pixels give
    // -10 to 90.
    doPan(-(secureMappedRange() * static_cast<double>(pixels) / screenSize), 0.0);
}

void Limit::panGlobalByPixels(int64_t pixels) {
    if (screenSize <= 0) {
        return;
    }
    // Measured against the limits and with the pixels' own sign: limits 0 to 1000 on 500 pixels
    // turn 50 pixels into a shift of +100.
    doPan(secureMappedLimit() * static_cast<double>(pixels) / screenSize, 0.0);
}

void Limit::zoom(double factor) {
    switch (alignment) {
        case alignStart:
            return zoom(factor, 0.0);
        case alignCenter:
            return zoom(factor, screenSize * 0.5);
        case alignEnd:
            return zoom(factor, screenSize);
    }
    illegalAlignment();
}

void Limit::zoom(double factor, double centre) {
    double t = centre / screenSize;
    // A NaN, as from 0 / 0 without a screen size, also becomes 0, because it fails the comparison.
    t = t > 0.0 ? std::min(t, 1.0) : 0.0;
    const double range = secureMappedRange();
    double newRange = range / atLeast(factor, kMinFactor);
    const double ref = guardReference((pStart + pEnd) / 2.0);
    if (std::fabs(newRange / ref) < kGuardFraction) {
        newRange = std::fabs(ref) * kGuardFraction;
    }
    if (mapping == mappingLinear) {
        // The value under the centre keeps its place: at t = 0.25, factor 2 turns 0 to 100 into
        // 12.5 to 62.5, with 25 still a quarter in.
        const double newStart = pStart + (range - newRange) * t;
        applyWindow(newStart, newStart + newRange);
    } else {
        const double newStart = unmap(secureMappedStart() + (range - newRange) * t);
        // Adding mapped widths multiplies linear values, so unmap(newRange) is the ratio of end to
        // start: on a log axis, 1 to 10000 zoomed by 2 about the middle starts at 10 and ends at
        // 10 * 100 = 1000.
        applyWindow(newStart, newStart * unmap(newRange));
    }
    fireChanged();
}

void Limit::zoomRect(double p1, double p2) {
    if (screenSize <= 0) {
        return;
    }
    const double start = secureMappedStart();
    const double range = secureMappedRange();
    double a = start + range * p1 / screenSize;
    double b = start + range * p2 / screenSize;
    const double middle = (a + b) / 2.0;
    const double ref = guardReference(middle);
    if (std::fabs((b - a) / ref) < kGuardFraction) {
        a = middle * 0.999999999999995;
        b = middle * 1.000000000000005;
    }
    if (b > a) {
        applyWindow(unmap(a), unmap(b));
    }
    fireChanged();
}

void Limit::setZoomRect(const std::optional<ZoomRectangle>& rectangle) {
    // An absent rectangle keeps the stored one instead of clearing it.
    if (rectangle) {
        zoomRectangle = rectangle;
    }
}

void Limit::applyZoomRect() {
    if (!zoomRectangle) {
        return;
    }
    const auto [a, b] = *zoomRectangle;
    // Both ends on the same marker value select no range, so the whole limits are shown; any other
    // single pixel opens a range of two pixels around it.
    if (a == b && (a == kZoomRectBelow || a == kZoomRectAbove)) {
        home();
    } else if (a == b) {
        zoomRect(a - 1.0, a + 1.0);
    } else {
        // Adds 2 % of the selection on each side, so 100 to 200 becomes 98 to 202.
        const double margin = screenSize > 0 ? (static_cast<double>(b) - a) * 0.02 : 0.0;
        zoomRect(a - margin, b + margin);
    }
}

void Limit::setAbsolutePosition(long pos) {
    if (screenSize <= 0) {
        return;
    }
    // The pixel counts along the limits, not the window: with linear limits 0 to 1000 on 500
    // pixels, 250 is the value 500, and a centred window of width 100 becomes 450 to 550.
    const double position = secureMappedMin() + secureMappedLimit() * static_cast<double>(pos) / screenSize;
    double range = secureMappedRange();
    const double ref = guardReference(position);
    if (std::fabs(range / ref) < kGuardFraction) {
        range = std::fabs(ref) * kGuardFraction;
    }
    const double start = position - getAlignmentPos(alignment) * range;
    applyWindow(unmap(start), unmap(start + range));
    fireChanged();
}

bool Limit::updateMinMax(const MinMax<double>& extent) {
    if (!extent.valid || !std::isfinite(extent.min) || !std::isfinite(extent.max)) {
        return false;
    }
    if (!isEnumValue(autoScaling)) {
        illegalScaling();
    }
    double lo = extent.min;
    double hi = extent.max;
    // Gives constant data a width: a steady 5 yields eps = 10 * 5e-10 = 5e-9 and is spread by that
    // much to both sides. Around 0 the fixed minimum takes over.
    const double eps = atLeast(std::fabs(hi + lo) * 5e-10, powerCalculation ? 1e-24 : 1e-12);
    if (hi - lo < eps) {
        lo = std::min(lo, lo - eps);
        hi = std::max(hi, hi + eps);
    }
    if (mapping == mappingLinear) {
        const double d = (hi - lo) * kLinearMargin;
        lo = std::min(lo, lo - d);
        hi = std::max(hi, hi + d);
    }
    const double dataMin = mapLower(lo);
    const double dataMax = mapUpper(hi);
    // On a linear axis, data 0 to 10 with its margins is -0.2 to 10.2, so the band is 4.16. A
    // window start at -3 is within it (gap 2.8), one at -5 is not (gap 4.8).
    const double band = kHysteresis * (dataMax - dataMin);
    // The upper edge sees the window as the lower edge left it.
    bool result = followDataEdge(pMin, pStart, lo, dataMin - secureMappedStart(), band, true);
    // The call stands before || result so that the upper edge is handled even when the lower one
    // returned true.
    result = followDataEdge(pMax, pEnd, hi, secureMappedEnd() - dataMax, band, false) || result;
    if (result) {
        fireChanged();
    }
    return result;
}

// The gap is how far the window reaches past the data in mapped units, negative when data lies
// outside it. Both edges are changed in place.
bool Limit::followDataEdge(double& limitEdge, double& windowEdge, double value, double gap, double band,
                           bool lower) {
    const auto dataBeyond = [&](double edge) { return lower ? edge > value : value > edge; };
    if (!(gap > band || gap < 0.0)) {
        // Inside the hysteresis band only a fixed-limits window moves, and only outwards.
        if (autoScaling == scalingAuto && fixedLimits && dataBeyond(windowEdge)) {
            windowEdge = value;
            return true;
        }
        return false;
    }
    if (autoScaling != scalingAuto) {
        // Without automatic scaling the limit moves just outwards: data that shrinks leaves it,
        // and the window follows under full scaling but not under manual.
        if (dataBeyond(limitEdge) && !fixedLimits) {
            limitEdge = value;
            if (autoScaling == scalingFull) {
                windowEdge = value;
            }
        }
        return false;
    }
    // Free limits move together with the window and are announced here. The comparison below then
    // finds the window at the value and returns false, so true stands for a move of the window
    // alone.
    if (!fixedLimits) {
        limitEdge = value;
        windowEdge = value;
        fireChanged();
    }
    if (windowEdge != value) {
        windowEdge = value;
        return true;
    }
    return false;
}

// Does not notify, so that its callers can set their other fields first and notify once.
void Limit::copyRangeAndMapping(const Limit& other) {
    pMin = other.pMin;
    pMax = other.pMax;
    pStart = other.pStart;
    pEnd = other.pEnd;
    alignment = other.alignment;
    mapping = other.mapping;
    autoScaling = other.autoScaling;
}

void Limit::copySettings(const Limit& other) {
    copyRangeAndMapping(other);
    label = other.label;
    symbol = other.symbol;
    unit = other.unit;
    unitScale = other.unitScale;
    fixedLimits = other.fixedLimits;
    powerCalculation = other.powerCalculation;
    fireChanged();
}

void Limit::setScreenGeometryAndLimits(const Limit& other) {
    screenPosition = other.screenPosition;
    screenSize = other.screenSize;
    copyRangeAndMapping(other);
    fireChanged();
}

void Limit::setScreenGeometry(const Limit& other) {
    screenPosition = other.screenPosition;
    screenSize = other.screenSize;
    fireChanged();
}

void Limit::setScreenGeometry(int32_t position, int32_t size) {
    screenPosition = position;
    // Size 0 is the state in which the pixel-based pans return early; a negative size is brought
    // to it.
    screenSize = std::clamp(size, 0, kMaxScreenSize);
    fireChanged();
}

// Enumerations are written as numbers, the form load reads. Texts, fixedLimits and the screen
// geometry are not saved.
void Limit::save(boost::property_tree::ptree& tree) const {
    tree.put("pMin", pMin);
    tree.put("pMax", pMax);
    tree.put("pStart", pStart);
    tree.put("pEnd", pEnd);
    tree.put("alignment", static_cast<int32_t>(alignment));
    tree.put("mapping", static_cast<int32_t>(mapping));
    tree.put("autoScaling", static_cast<int32_t>(autoScaling));
    tree.put("powerCalculation", powerCalculation);
}

bool Limit::windowNarrowerThanGuard() const {
    // The absolute width also covers an inverted window; a width of exactly 0 does not count as
    // narrow.
    const double range = std::fabs(secureMappedRange());
    return range > 0.0 && range < std::fabs(guardReference((pStart + pEnd) / 2.0)) * kGuardFraction;
}

void Limit::load(const boost::property_tree::ptree& tree) {
    const double previousStart = pStart;
    const double previousEnd = pEnd;
    // Values that are not finite are refused like absent keys.
    const auto readDouble = [&tree](const char* key, double current) {
        const double value = tree.get<double>(key, current);
        return std::isfinite(value) ? value : current;
    };
    // Out-of-range enumerations would make every later render fail: they keep the current value.
    const auto readEnum = [&tree](const char* key, int32_t current) {
        const int32_t value = tree.get<int32_t>(key, current);
        if (!isEnumValue(value)) {
            QO_LOG(logging::warning) << "Ignoring the axis setting " << key << " = " << value << ".";
            return current;
        }
        return value;
    };

    pMin = readDouble("pMin", pMin);
    if (autoScaling != scalingManual) {
        pStart = pMin;
    }
    fireChanged();
    pMax = readDouble("pMax", pMax);
    if (autoScaling != scalingManual) {
        pEnd = pMax;
    }
    fireChanged();
    alignment = static_cast<alignment_enum>(readEnum("alignment", alignment));
    fireChanged();
    mapping = static_cast<mapping_enum>(readEnum("mapping", mapping));
    fireChanged();
    // Full and automatic scaling reset the window to the limits, so the saved window must be read
    // after this call; absent pStart and pEnd keep what it set.
    setAutoScaling(static_cast<scaling_enum>(tree.get<int32_t>("autoScaling", autoScaling)));
    pStart = readDouble("pStart", pStart);
    fireChanged();
    pEnd = readDouble("pEnd", pEnd);
    fireChanged();
    // Read before the check below, because decibelFactor and lowerFloor, and with them the mapped
    // width, depend on it.
    powerCalculation = tree.get<bool>("powerCalculation", powerCalculation);
    // A window narrower than zooms can make has no tick spacing that doubles can step through.
    if (windowNarrowerThanGuard()) {
        QO_LOG(logging::warning) << "Ignoring a saved axis window narrower than the zoom limit.";
        // Goes back to the window from before the load, while limits, mapping and scaling keep the
        // loaded values.
        pStart = previousStart;
        pEnd = previousEnd;
        fireChanged();
    }
}

}  // namespace kelvor
