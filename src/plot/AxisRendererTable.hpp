#pragma once

#include "plot/SVGAxis.hpp"
#include "plot/SVGAxisFrameRenderers.hpp"
#include "plot/SVGAxisOutlineRenderers.hpp"
#include "plot/SVGAxisScaleRenderers.hpp"
#include "plot/TransformCalc.hpp"

// The program-wide screen transforms, axis renderers and renderer lists, shared by every plot of every
// session. They are constant-initialised (complete before any code runs) and never change, so sessions
// read them at once without a lock. The plot kinds hand one list to each axis (SVGAxisBase::addRenderers).
namespace kelvor::axisTable {

// Layout constants of the plot core these instances follow.
inline constexpr int32_t plotMarginTop = 32;
inline constexpr int32_t plotMarginLeft = 104;
inline constexpr int32_t plotMarginRight = 5;
inline constexpr int32_t plotButtonRowGap = 23;
inline constexpr int32_t plotTransformShift = -5;
inline constexpr double horizontalSpacing = 80.0;
inline constexpr double verticalSpacing = 40.0;

extern const CalcFixScreenBeginH xClipTopLeft;
extern const CalcFixScreenEndH xClipBottomRight;
extern const CalcPhysicalToScreenZoomedH xPlotTop;
extern const CalcPhysicalToScreenZoomedH xCanvasTop;
extern const CalcPhysicalToScreenZoomedH xPlotBottom;
extern const CalcPhysicalToScreenZoomedH xCanvasBottom;
extern const CalcPhysicalToScreenZoomedH xTickBase;
extern const CalcPhysicalToScreenZoomedH xBareTickBase;
extern const CalcPhysicalToScreenZoomedH xLabelAnchor;
extern const CalcPhysicalToScreenZoomedH xDecadeLabelAnchor;
extern const CalcFixScreenBeginH xFadeBegin;
extern const CalcFixScreenEndH xFadeEnd;
extern const CalcRelativeScreenH xFadeBand;
extern const CalcFixScreenEndH xTitleAnchor;
extern const CalcFixScreenBeginH xOverviewBegin;
extern const CalcFixScreenEndH xOverviewEnd;
extern const CalcFixScreenEndH xOverviewStripEnd;
extern const CalcPhysicalToScreenFullH xOverviewTop;
extern const CalcPhysicalToScreenFullH xOverviewTickEnd;
extern const CalcPhysicalToScreenFullH xOverviewLabelAnchor;
extern const CalcPhysicalToScreenFullH xOverviewBottom;
extern const CalcPhysicalToScreenZoomedH numericalTickBase;
extern const CalcPhysicalToScreenZoomedH numericalMinorTickEnd;
extern const CalcPhysicalToScreenZoomedH numericalMajorTickEnd;
extern const CalcPhysicalToScreenZoomedH numericalLabelAnchor;
extern const CalcPhysicalToScreenZoomedH numericalDecadeLabelAnchor;
extern const CalcFixScreenEndH numericalTitleAnchor;
extern const CalcFixScreenBeginV yBeginAtLeft;
extern const CalcFixScreenEndV yClipBottomRight;
extern const CalcFixScreenEndV yFadeEnd;
extern const CalcRelativeScreenV yFadeBand;
extern const CalcPhysicalToScreenZoomedShiftedV yPlotLeft;
extern const CalcPhysicalToScreenZoomedShiftedV yPlotRight;
extern const CalcPhysicalToScreenZoomedShiftedV yTickEnd;
extern const CalcPhysicalToScreenZoomedShiftedV yLabelAnchor;
extern const CalcFixScreenBeginV yTitleAnchor;
extern const CalcFixScreenBeginV yOffsetAnchor;

extern const SVGAxisClipRegionRenderer xAxisClipRegion;
extern const SVGAxisClipRegionRenderer yAxisClipRegion;
extern const SVGAxisTicksRenderer xAxisTicks;
extern const SVGAxisTicksRenderer xAxisTicksBare;
extern const SVGAxisTicksRenderer yAxisTicks;
extern const SVGAxisTicksRenderer numericalAxisTicks;
extern const SVGAxisGridRenderer xAxisGrid;
extern const SVGAxisGridRenderer xAxisGridTall;
extern const SVGAxisGridRenderer xAxisGridBare;
extern const SVGAxisGridRenderer yAxisGrid;
extern const SVGAxisLabelsRenderer xAxisLabels;
extern const SVGAxisLabelsRenderer yAxisLabels;
extern const SVGAxisLabelsRenderer numericalAxisLabels;
extern const SVGAxisLabelsFadeRenderer xAxisLabelsFade;
extern const SVGAxisLabelsFadeRenderer yAxisLabelsFade;
extern const SVGAxisMainLabelRenderer xAxisMainLabel;
extern const SVGAxisMainLabelRenderer yAxisMainLabel;
extern const SVGAxisMainLabelRenderer numericalAxisMainLabel;
extern const SVGAxisOutlineRenderer xAxisOutline;
extern const SVGAxisOutlineHandlerRenderer xAxisOutlineHandler;

// The x axis of the plotter, scope, trigger, zoom-FFT, output-PWA and PID plots (and the sweep plot's
// default layout).
extern const AxisRendererList xAxisRenderers;
// The sweep plot's layout 2 and the Bode plot without its flag.
extern const AxisRendererList xAxisRenderersNoOutline;
// The sweep plot's layout 1 and the Bode plot with its flag.
extern const AxisRendererList xAxisRenderersBare;
// The y axis of every plot kind but the numerical one.
extern const AxisRendererList yAxisRenderers;
// The x axis of the numerical plot (its y axis gets none).
extern const AxisRendererList numericalAxisRenderers;

}  // namespace kelvor::axisTable
