#pragma once

#include "plot/SVGAxis.hpp"
#include "plot/TransformCalc.hpp"

namespace kelvor {

// A scale of the whole range of the limit (independent of zoom) outside the plot area, with a base line.
class SVGAxisOutlineRenderer : public SVGAxisLinLogRendererBase {
public:
    constexpr SVGAxisOutlineRenderer(const TransformCalcBase& label, const TransformCalcBase& tickStart,
                                     const TransformCalcBase& tickStop, const TransformCalcBase& lineStart,
                                     const TransformCalcBase& lineEnd, const char* textAnchor,
                                     double spacingPixels)
        : labelPosition(&label),
          tickBase(&tickStart),
          tickEnd(&tickStop),
          baseLineStart(&lineStart),
          baseLineEnd(&lineEnd),
          anchor(textAnchor),
          spacing(spacingPixels) {}

    bool isClipped() const override { return false; }
    bool isPanTarget() const override { return false; }
    int32_t getRenderOrder() const override { return 2050; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void renderLinear(std::ostream& out, const SVGAxisBase& axis) const override;
    void renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    void writeBaseLine(std::ostream& out, const SVGAxisBase& axis) const;

    const TransformCalcBase* labelPosition;
    const TransformCalcBase* tickBase;
    const TransformCalcBase* tickEnd;
    const TransformCalcBase* baseLineStart;
    const TransformCalcBase* baseLineEnd;
    const char* anchor;
    double spacing;
};

// The interactive layer over the outline: a click band that places the window and a drag box that shows
// where the window lies in the whole range, with a marker at the zoom anchor.
class SVGAxisOutlineHandlerRenderer : public SVGAxisRendererBase {
public:
    // command: the plot command of a click on the band, "absolutex" or "absolutey".
    constexpr SVGAxisOutlineHandlerRenderer(const TransformCalcBase& bandBegin,
                                            const TransformCalcBase& bandFinish,
                                            const TransformCalcBase& edgeA, const TransformCalcBase& edgeB,
                                            const char* clickCommand)
        : bandStart(&bandBegin),
          bandEnd(&bandFinish),
          boxEdgeA(&edgeA),
          boxEdgeB(&edgeB),
          command(clickCommand) {}

    bool isClipped() const override { return false; }
    bool isPanTarget() const override { return false; }
    int32_t getRenderOrder() const override { return 2050; }
    std::string getChildId(const SVGAxisBase& axis) const override;
    void render(std::ostream& out, const SVGAxisBase& axis) const override;

private:
    const TransformCalcBase* bandStart;
    const TransformCalcBase* bandEnd;
    const TransformCalcBase* boxEdgeA;
    const TransformCalcBase* boxEdgeB;
    const char* command;
};

}  // namespace kelvor
