#pragma once

#include "plot/SVGAxis.hpp"
#include "plot/TransformCalc.hpp"

namespace kelvor {

// Where the title puts the offset or power of ten: apart at its own anchor, after the label and unit on the
// title's line, or after the unit alone (a title that is just the unit).
enum class AxisTitleLayout { offsetApart, offsetInTitle, unitOnly };

// The axis title: label, unit and SI prefix, and the offset or power of ten the tick labels are relative
// to.
class SVGAxisMainLabelRenderer : public SVGAxisRendererBase {
public:
    constexpr SVGAxisMainLabelRenderer(const TransformCalcBase& title, const TransformCalcBase& offset,
                                       AxisTitleLayout titleLayout)
        : titlePosition(&title), offsetPosition(&offset), layout(titleLayout) {}

    bool isClipped() const override { return false; }
    bool isPanTarget() const override { return false; }
    int32_t getRenderOrder() const override { return 2450; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void render(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* titlePosition;
    const TransformCalcBase* offsetPosition;
    AxisTitleLayout layout;
};

// Four half-transparent rectangles at each end of the label band, over which labels of the pan margin fade.
class SVGAxisLabelsFadeRenderer : public SVGAxisRendererBase {
public:
    constexpr SVGAxisLabelsFadeRenderer(const TransformCalcBase& begin, const TransformCalcBase& end,
                                        const TransformCalcBase& size, double widthPixels)
        : bandStart(&begin), bandEnd(&end), fadeSize(&size), fadeWidth(widthPixels) {}

    bool isClipped() const override { return true; }
    bool isPanTarget() const override { return false; }
    int32_t getRenderOrder() const override { return 2070; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void render(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* bandStart;
    const TransformCalcBase* bandEnd;
    const TransformCalcBase* fadeSize;
    double fadeWidth;
};

// The clip path of the axis's clipped group.
class SVGAxisClipRegionRenderer : public SVGAxisRendererBase {
public:
    constexpr SVGAxisClipRegionRenderer(const TransformCalcBase& first, const TransformCalcBase& second)
        : cornerA(&first), cornerB(&second) {}

    bool isClipped() const override { return false; }
    bool isPanTarget() const override { return false; }
    int32_t getRenderOrder() const override { return 2050; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void render(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* cornerA;
    const TransformCalcBase* cornerB;
};

}  // namespace kelvor
