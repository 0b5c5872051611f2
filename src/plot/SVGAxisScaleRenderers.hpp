#pragma once

#include "plot/SVGAxis.hpp"
#include "plot/TransformCalc.hpp"

namespace kelvor {

// The scale inside the plot area: tick marks, grid lines and tick labels. All three are clipped pan
// targets; while the plot is shown (not exported) they draw one visible span beyond each end of the window
// when panMargin is set, so that a drag shows no empty space before the next scale arrives.

class SVGAxisTicksRenderer : public SVGAxisLinLogRendererBase {
public:
    // minorTickEnd ends every tick of a logarithmic axis.
    constexpr SVGAxisTicksRenderer(const TransformCalcBase& base, const TransformCalcBase& minorEnd,
                                   const TransformCalcBase& majorEnd, double spacingPixels, bool margin)
        : tickBase(&base),
          minorTickEnd(&minorEnd),
          majorTickEnd(&majorEnd),
          spacing(spacingPixels),
          panMargin(margin) {}

    bool isClipped() const override { return true; }
    bool isPanTarget() const override { return true; }
    int32_t getRenderOrder() const override { return 2050; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void renderLinear(std::ostream& out, const SVGAxisBase& axis) const override;
    void renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* tickBase;
    const TransformCalcBase* minorTickEnd;
    const TransformCalcBase* majorTickEnd;
    double spacing;
    bool panMargin;
};

class SVGAxisGridRenderer : public SVGAxisLinLogRendererBase {
public:
    constexpr SVGAxisGridRenderer(const TransformCalcBase& start, const TransformCalcBase& end,
                                  double spacingPixels, bool margin)
        : lineStart(&start), lineEnd(&end), spacing(spacingPixels), panMargin(margin) {}

    bool isClipped() const override { return true; }
    bool isPanTarget() const override { return true; }
    int32_t getRenderOrder() const override { return 2050; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void renderLinear(std::ostream& out, const SVGAxisBase& axis) const override;
    void renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* lineStart;
    const TransformCalcBase* lineEnd;
    double spacing;
    bool panMargin;
};

class SVGAxisLabelsRenderer : public SVGAxisLinLogRendererBase {
public:
    // anchor: the labels' text-anchor, "middle" or "end".
    constexpr SVGAxisLabelsRenderer(const TransformCalcBase& decade, const TransformCalcBase& value,
                                    const char* textAnchor, double spacingPixels, bool margin)
        : decadePosition(&decade),
          valuePosition(&value),
          anchor(textAnchor),
          spacing(spacingPixels),
          panMargin(margin) {}

    bool isClipped() const override { return true; }
    bool isPanTarget() const override { return true; }
    int32_t getRenderOrder() const override { return 2060; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void renderLinear(std::ostream& out, const SVGAxisBase& axis) const override;
    void renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* decadePosition;
    const TransformCalcBase* valuePosition;
    const char* anchor;
    double spacing;
    bool panMargin;
};

}  // namespace kelvor
