/*
 * Turns an axis value into a canvas point plus the change of that point per unit of value. The
 * physical full and zoomed kinds scale against a pair of mapped origin and span read from the
 * Limit, the fixed kinds count pixels from an edge of the axis, and the relative ones pass the
 * value through. Each calc fills all four members of the result, so a caller may reuse one
 * TransformResult without clearing it.
 */
#include "plot/TransformCalc.hpp"

#include "model/Limit.hpp"

namespace kelvor {

namespace {

// Along the axis from its screen position; origin and span are mapped values.
void horizontal(TransformResult& result, const Limit& limit, double origin, double span, double value) {
    // Pixels per mapped unit. With a screen size of 500 and a span of 10, dx is 50; a value of 4
    // over an origin of 2 then lands 100 pixels after the screen position. The value must be on
    // the same mapped scale as the origin, and the span must not be zero.
    result.dx = limit.screenSize / span;
    result.x = (value - origin) * result.dx + limit.screenPosition;
    result.dy = 0.0;
}

// Leaves x to the caller, as horizontal leaves y.
void vertical(TransformResult& result, const Limit& limit, double origin, double span, double value,
              int32_t shift) {
    result.dx = 0.0;
    // Negative because screen y grows downwards while larger values belong higher up.
    result.dy = -limit.screenSize / span;
    // Counts from the bottom edge, where the origin lands. With position 10, size 200, origin 0
    // and span 4, dy is -50 and a value of 1 gives 160 before the shift.
    result.y = (value - origin) * result.dy + limit.screenPosition + limit.screenSize + shift;
}

// The slopes are zero because the point does not scale with the axis; a value that enters x or y
// here is already in pixels.
void fixedPoint(TransformResult& result, double x, double y) {
    result = {0.0, x, 0.0, y};
}

}  // namespace

void CalcPhysicalToScreenFullH::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                                     double value) const {
    horizontal(result, limit, limit.secureMappedMin(), limit.secureMappedLimit(), value);
    // A cross value of -20 with an extent of 400 gives 380, 20 pixels before the far edge.
    result.y = crossCoordinate(crossExtent);
}

// Differs from the full kind only in the origin and span it takes: start and range instead of
// minimum and limit.
void CalcPhysicalToScreenZoomedH::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                                       double value) const {
    horizontal(result, limit, limit.secureMappedStart(), limit.secureMappedRange(), value);
    result.y = crossCoordinate(crossExtent);
}

void CalcPhysicalToScreenSubZoomedH::calc(TransformResult& result, const Limit& /*limit*/,
                                          int32_t crossExtent, double value) const {
    // One unit of value is one pixel, so the limit is not needed.
    result = {1.0, value, 0.0, crossCoordinate(crossExtent)};
}

void CalcFixScreenBeginH::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                               double value) const {
    fixedPoint(result, limit.screenPosition + value, crossCoordinate(crossExtent));
}

void CalcFixScreenEndH::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                             double value) const {
    // The cast makes the whole sum floating point. With position 60 and size 500, a value of -5
    // gives 555, just inside the end of the axis.
    fixedPoint(result, static_cast<double>(limit.screenPosition) + limit.screenSize + value,
               crossCoordinate(crossExtent));
}

void CalcRelativeScreenH::calc(TransformResult& result, const Limit& /*limit*/, int32_t crossExtent,
                               double value) const {
    fixedPoint(result, value, crossCoordinate(crossExtent));
}

void CalcPhysicalToScreenFullShiftedV::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                                            double value) const {
    vertical(result, limit, limit.secureMappedMin(), limit.secureMappedLimit(), value, shift_);
    result.x = crossCoordinate(crossExtent);
}

void CalcPhysicalToScreenZoomedShiftedV::calc(TransformResult& result, const Limit& limit,
                                              int32_t crossExtent, double value) const {
    vertical(result, limit, limit.secureMappedStart(), limit.secureMappedRange(), value, shift_);
    result.x = crossCoordinate(crossExtent);
}

void CalcPhysicalToScreenSubZoomedShiftedV::calc(TransformResult& result, const Limit& /*limit*/,
                                                 int32_t crossExtent, double value) const {
    result = {0.0, crossCoordinate(crossExtent), -1.0, shift_ + value};
}

void CalcFixScreenBeginV::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                               double value) const {
    fixedPoint(result, crossCoordinate(crossExtent), limit.screenPosition + value);
}

void CalcFixScreenEndV::calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                             double value) const {
    fixedPoint(result, crossCoordinate(crossExtent),
               static_cast<double>(limit.screenPosition) + limit.screenSize + value);
}

void CalcRelativeScreenV::calc(TransformResult& result, const Limit& /*limit*/, int32_t crossExtent,
                               double value) const {
    // No screen position is added, since a height has no place on the axis.
    fixedPoint(result, crossCoordinate(crossExtent), value);
}

}  // namespace kelvor
