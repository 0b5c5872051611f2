#pragma once

#include <cstdint>

namespace kelvor {

class Limit;

// Where a transform puts a value: the point (x, y) and its change per unit of the value.
struct TransformResult {
    double dx = 0.0;
    double x = 0.0;
    double dy = 0.0;
    double y = 0.0;
};

// A screen transform: turns a value on an axis into a point of the plot canvas. Instances are program-wide
// constants shared by every session; calc only reads the instance and the limit.
//
// The cross coordinate c (the y of horizontal kinds, the x of vertical ones) counts from the near edge when
// it is at least 0, from the far edge (cross extent + c) otherwise.
class TransformCalcBase {
public:
    explicit constexpr TransformCalcBase(int32_t cross) : cross_(cross) {}
    virtual ~TransformCalcBase() = default;

    virtual void calc(TransformResult& result, const Limit& limit, int32_t crossExtent,
                      double value) const = 0;

protected:
    double crossCoordinate(int32_t crossExtent) const {
        return cross_ >= 0 ? cross_ : static_cast<double>(cross_) + crossExtent;
    }

private:
    const int32_t cross_;
};

// Horizontal kinds: x along the axis, y the cross coordinate.
class CalcPhysicalToScreenFullH : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

class CalcPhysicalToScreenZoomedH : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

// The value is a pixel.
class CalcPhysicalToScreenSubZoomedH : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

class CalcFixScreenBeginH : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

class CalcFixScreenEndH : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

// A width: the value itself.
class CalcRelativeScreenH : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

// Vertical kinds: y along the axis (larger values higher up), x the cross coordinate. The shifted kinds
// move the point by a fixed number of pixels.
class CalcPhysicalToScreenFullShiftedV : public TransformCalcBase {
public:
    constexpr CalcPhysicalToScreenFullShiftedV(int32_t cross, int32_t shift)
        : TransformCalcBase(cross), shift_(shift) {}
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;

private:
    const int32_t shift_;
};

class CalcPhysicalToScreenZoomedShiftedV : public TransformCalcBase {
public:
    constexpr CalcPhysicalToScreenZoomedShiftedV(int32_t cross, int32_t shift)
        : TransformCalcBase(cross), shift_(shift) {}
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;

private:
    const int32_t shift_;
};

class CalcPhysicalToScreenSubZoomedShiftedV : public TransformCalcBase {
public:
    constexpr CalcPhysicalToScreenSubZoomedShiftedV(int32_t cross, int32_t shift)
        : TransformCalcBase(cross), shift_(shift) {}
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;

private:
    const int32_t shift_;
};

class CalcFixScreenBeginV : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

class CalcFixScreenEndV : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

// A height: the value itself.
class CalcRelativeScreenV : public TransformCalcBase {
public:
    using TransformCalcBase::TransformCalcBase;
    void calc(TransformResult& result, const Limit& limit, int32_t crossExtent, double value) const override;
};

}  // namespace kelvor
