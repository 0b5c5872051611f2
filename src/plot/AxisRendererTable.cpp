/*
 * Defines the shared screen transforms, the axis renderers built from them, and the five lists
 * that pick renderers for an axis layout. Data flows one way: offsets go into transforms,
 * transforms into renderers, renderer addresses into arrays, and arrays into the exported lists.
 * Everything is const with static storage, so the addresses stay valid while the program runs.
 * constinit makes the compiler reject an initialiser that would have to run at start-up, which
 * rules out trouble with initialisation order between sources.
 */
#include "plot/AxisRendererTable.hpp"

#include <array>

namespace kelvor::axisTable {

// Transform types ending in H serve the horizontal axes and those ending in V the vertical one; no
// renderer below mixes the two. The extern declarations in the header give these constants
// external linkage, which a const at namespace scope lacks by default.
constinit const CalcFixScreenBeginH xClipTopLeft{0};
constinit const CalcFixScreenEndH xClipBottomRight{-1};
constinit const CalcPhysicalToScreenZoomedH xPlotTop{plotMarginTop};
constinit const CalcPhysicalToScreenZoomedH xCanvasTop{1};
constinit const CalcPhysicalToScreenZoomedH xPlotBottom{-55};
constinit const CalcPhysicalToScreenZoomedH xCanvasBottom{-1};
// Paired with xPlotBottom's -55 in xAxisTicks, so the two offsets are 5 apart; moving only one
// changes the tick length.
constinit const CalcPhysicalToScreenZoomedH xTickBase{-60};
constinit const CalcPhysicalToScreenZoomedH xBareTickBase{plotTransformShift};
constinit const CalcPhysicalToScreenZoomedH xLabelAnchor{-42};
// The decade label anchor differs from the plain one by 6 here and by 2 on the numerical axis; the
// y axis uses one anchor for both.
constinit const CalcPhysicalToScreenZoomedH xDecadeLabelAnchor{-36};
constinit const CalcFixScreenBeginH xFadeBegin{-53};
constinit const CalcFixScreenEndH xFadeEnd{-53};
constinit const CalcRelativeScreenH xFadeBand{plotButtonRowGap};
constinit const CalcFixScreenEndH xTitleAnchor{-23};
constinit const CalcFixScreenBeginH xOverviewBegin{1};
constinit const CalcFixScreenEndH xOverviewEnd{1};
// The same 29 as xOverviewBottom. xAxisOutlineHandler takes both, so they should change together.
constinit const CalcFixScreenEndH xOverviewStripEnd{29};
// The overview is placed with the Full transforms, not the Zoomed ones of the main axis. Its
// offsets run from 1 at the top over 8 for the tick end and 23 for the labels to 29 at the bottom.
constinit const CalcPhysicalToScreenFullH xOverviewTop{1};
constinit const CalcPhysicalToScreenFullH xOverviewTickEnd{8};
constinit const CalcPhysicalToScreenFullH xOverviewLabelAnchor{plotButtonRowGap};
constinit const CalcPhysicalToScreenFullH xOverviewBottom{29};
// The numerical axis is laid out in increasing offsets: minor ticks run from 77 to 82, major ones
// to 84, then come the labels and at 117 the title.
constinit const CalcPhysicalToScreenZoomedH numericalTickBase{77};
constinit const CalcPhysicalToScreenZoomedH numericalMinorTickEnd{82};
constinit const CalcPhysicalToScreenZoomedH numericalMajorTickEnd{84};
constinit const CalcPhysicalToScreenZoomedH numericalLabelAnchor{96};
constinit const CalcPhysicalToScreenZoomedH numericalDecadeLabelAnchor{98};
constinit const CalcFixScreenEndH numericalTitleAnchor{117};
constinit const CalcFixScreenBeginV yBeginAtLeft{0};
constinit const CalcFixScreenEndV yClipBottomRight{-1};
constinit const CalcFixScreenEndV yFadeEnd{0};
constinit const CalcRelativeScreenV yFadeBand{102};
constinit const CalcPhysicalToScreenZoomedShiftedV yPlotLeft{plotMarginLeft, 0};
constinit const CalcPhysicalToScreenZoomedShiftedV yPlotRight{plotTransformShift, 0};
constinit const CalcPhysicalToScreenZoomedShiftedV yTickEnd{109, 0};
// The second offset of 4 matches kBelowMark in insidePlacement, which takes it off y to find the
// mark; changing one alone would misjudge which labels are inside the area.
constinit const CalcPhysicalToScreenZoomedShiftedV yLabelAnchor{99, 4};
constinit const CalcFixScreenBeginV yTitleAnchor{48};
constinit const CalcFixScreenBeginV yOffsetAnchor{69};

constinit const SVGAxisClipRegionRenderer xAxisClipRegion{xClipTopLeft, xClipBottomRight};
constinit const SVGAxisClipRegionRenderer yAxisClipRegion{yBeginAtLeft, yClipBottomRight};
// Ticks, grid and labels of an axis share one spacing because drawnRange derives the major step
// from it; with different values the labels could miss the ticks.
constinit const SVGAxisTicksRenderer xAxisTicks{xTickBase, xPlotBottom, xPlotBottom, horizontalSpacing, true};
constinit const SVGAxisTicksRenderer xAxisTicksBare{xBareTickBase, xCanvasBottom, xCanvasBottom,
                                                    horizontalSpacing, true};
constinit const SVGAxisTicksRenderer yAxisTicks{yPlotLeft, yTickEnd, yTickEnd, verticalSpacing, true};
// Uses the vertical spacing of 40 although its transforms are horizontal, and numericalAxisLabels
// does the same, so their steps agree.
constinit const SVGAxisTicksRenderer numericalAxisTicks{numericalTickBase, numericalMinorTickEnd,
                                                        numericalMajorTickEnd, verticalSpacing, false};
constinit const SVGAxisGridRenderer xAxisGrid{xPlotTop, xPlotBottom, horizontalSpacing, true};
// Starts at offset 1, not 32, for the list that has no overview strip above the plot.
constinit const SVGAxisGridRenderer xAxisGridTall{xCanvasTop, xPlotBottom, horizontalSpacing, true};
constinit const SVGAxisGridRenderer xAxisGridBare{xCanvasTop, xCanvasBottom, horizontalSpacing, true};
constinit const SVGAxisGridRenderer yAxisGrid{yPlotLeft, yPlotRight, verticalSpacing, true};
constinit const SVGAxisLabelsRenderer xAxisLabels{xDecadeLabelAnchor, xLabelAnchor, "middle",
                                                  horizontalSpacing, true};
constinit const SVGAxisLabelsRenderer yAxisLabels{yLabelAnchor, yLabelAnchor, "end", verticalSpacing, true};
constinit const SVGAxisLabelsRenderer numericalAxisLabels{numericalDecadeLabelAnchor, numericalLabelAnchor,
                                                          "middle", verticalSpacing, false};
constinit const SVGAxisLabelsFadeRenderer xAxisLabelsFade{xFadeBegin, xFadeEnd, xFadeBand, plotMarginRight};
constinit const SVGAxisLabelsFadeRenderer yAxisLabelsFade{yBeginAtLeft, yFadeEnd, yFadeBand, plotMarginRight};
// Below the x axis only the title's line has room for a power of ten: a line of its own under it was cut
// off at the bottom of the plot.
constinit const SVGAxisMainLabelRenderer xAxisMainLabel{xTitleAnchor, xTitleAnchor,
                                                        AxisTitleLayout::offsetInTitle};
// Title and offset have separate anchors, 48 and 69, because this layout sets them apart; the
// other two titles pass one anchor twice.
constinit const SVGAxisMainLabelRenderer yAxisMainLabel{yTitleAnchor, yOffsetAnchor,
                                                        AxisTitleLayout::offsetApart};
constinit const SVGAxisMainLabelRenderer numericalAxisMainLabel{numericalTitleAnchor, numericalTitleAnchor,
                                                                AxisTitleLayout::unitOnly};
constinit const SVGAxisOutlineRenderer xAxisOutline{xOverviewLabelAnchor, xOverviewTop, xOverviewTickEnd,
                                                    xOverviewBegin,       xOverviewEnd, "middle",
                                                    horizontalSpacing};
constinit const SVGAxisOutlineHandlerRenderer xAxisOutlineHandler{xOverviewBegin, xOverviewStripEnd,
                                                                  xOverviewTop, xOverviewBottom, "absolutex"};

namespace {

// The array size must follow the number of entries: too small a size fails to compile, while too
// large a one silently leaves null pointers at the end.
constinit const std::array<const SVGAxisRendererBase*, 8> kXAxisRenderers{
    &xAxisClipRegion, &xAxisTicks,   &xAxisGrid,           &xAxisLabels,
    &xAxisLabelsFade, &xAxisOutline, &xAxisOutlineHandler, &xAxisMainLabel};
// Drops both outline renderers and swaps in the taller grid.
constinit const std::array<const SVGAxisRendererBase*, 6> kXAxisRenderersNoOutline{
    &xAxisClipRegion, &xAxisTicks, &xAxisGridTall, &xAxisLabels, &xAxisLabelsFade, &xAxisMainLabel};
// Keeps only the clip region, ticks and grid, the latter two in the versions that reach the canvas
// edge.
constinit const std::array<const SVGAxisRendererBase*, 3> kXAxisRenderersBare{
    &xAxisClipRegion, &xAxisTicksBare, &xAxisGridBare};
constinit const std::array<const SVGAxisRendererBase*, 6> kYAxisRenderers{
    &yAxisClipRegion, &yAxisTicks, &yAxisGrid, &yAxisLabels, &yAxisLabelsFade, &yAxisMainLabel};
// Has no clip region, grid or label fade.
constinit const std::array<const SVGAxisRendererBase*, 3> kNumericalAxisRenderers{
    &numericalAxisTicks, &numericalAxisLabels, &numericalAxisMainLabel};

}  // namespace

// The arrays are private to this source, so other code reaches them through these lists.
constinit const AxisRendererList xAxisRenderers{kXAxisRenderers};
constinit const AxisRendererList xAxisRenderersNoOutline{kXAxisRenderersNoOutline};
constinit const AxisRendererList xAxisRenderersBare{kXAxisRenderersBare};
constinit const AxisRendererList yAxisRenderers{kYAxisRenderers};
constinit const AxisRendererList numericalAxisRenderers{kNumericalAxisRenderers};

}  // namespace kelvor::axisTable
