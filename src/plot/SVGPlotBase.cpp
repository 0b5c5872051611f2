/*
 * Holds a plot together: the limits of both axes, the waves and signal groups that follow them,
 * the cursors, the button bars and the parameters behind these. Control runs in a circle: a
 * parameter's handler changes a Limit, whose change callback writes scaling and mapping back to
 * the parameters, passes the window on and marks what has to be redrawn; comparing before setting
 * ends the circle. The constructor builds the object tree, while init binds parameters and cursors
 * and creates the buttons from the paths as they stand then.
 */
#include "plot/SVGPlotBase.hpp"

#include "base/Logging.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/PNGRenderer.hpp"
#include "plot/PlotOwner.hpp"
#include "plot/SVGAxis.hpp"
#include "plot/SVGAxisLabel.hpp"
#include "plot/SVGButton.hpp"
#include "plot/SVGClippedGroup.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGCursor.hpp"
#include "plot/SVGGlobalPanHandler.hpp"
#include "plot/SVGPlotBox.hpp"
#include "plot/SVGShortcuts.hpp"
#include "plot/SVGWaveBase.hpp"
#include "plot/HTMLSignalGrouping.hpp"
#include "ui/HTMLIdMap.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kelvor {

using detail::SVGButtonBase;

namespace {

// Leaves this much of the x row free at its right end.
constexpr int32_t kButtonRowReserve = 100;

// The groups own this axis: the selected group takes its window, the others only its screen geometry.
void followGroupAxis(SignalGroupList& groups, const Limit& axis) {
    // A group that is not selected keeps its own window, so that it is still there when the group
    // is selected later; its pixels must match the plot at all times.
    for (SignalGroup& group : groups) {
        if (group.isSelected()) {
            group.getLimit().setScreenGeometryAndLimits(axis);
        } else {
            group.getLimit().setScreenGeometry(axis);
        }
    }
}

}  // namespace

// Takes the default renderer tables for both axes and leaves all the work to the constructor
// below, which also accepts other lists.
SVGPlotBase::SVGPlotBase(std::string name, std::string elementId, std::string format,
                         std::string parentElementId, PlotOwner* plotOwner, const PageServices& pageServices,
                         InstrumentServices instrument)
    : SVGPlotBase(std::move(name), std::move(elementId), std::move(format), std::move(parentElementId),
                  plotOwner, pageServices, instrument, axisTable::xAxisRenderers, axisTable::yAxisRenderers) {
}

// The base class gets the address of panHandler before that member is constructed. This works
// because SVGObject's constructor only stores the pointer; using it there would touch an object
// that does not exist yet.
SVGPlotBase::SVGPlotBase(std::string name, std::string elementId, std::string format,
                         std::string parentElementId, PlotOwner* plotOwner, const PageServices& pageServices,
                         InstrumentServices instrument, AxisRendererList xRenderers,
                         AxisRendererList yRenderers)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                &panHandler),
      hidden(getId(), "attribute"),
      needGroupsUpdate(std::make_shared<LocalParameterInt>(pageServices, 0)),
      selectedSignal(std::make_shared<LocalParameterString>(pageServices, "")),
      csvDelimiter(std::make_shared<LocalParameterString>(pageServices, ";")),
      zoomInXParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      homeXParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      zoomOutXParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      scalingXParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      mappingXParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      autoYParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      zoomInYParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      homeYParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      zoomOutYParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      scalingYParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      mappingYParam(std::make_shared<LocalParameterInt>(pageServices, 0)),
      cursorModeXParam(std::make_shared<LocalParameterInt>(pageServices, 1)),
      cursorModeYParam(std::make_shared<LocalParameterInt>(pageServices, 1)),
      histogramEnable(std::make_shared<LocalParameterBool>(pageServices, false)),
      owner(plotOwner),
      instrument_(instrument),
      panHandler(getId(), EventHandlerBase::kPlotMask, "!global"),
      plotName(std::move(name)) {
    renderOrder = kRenderOrder;
    const std::string& plotId = getId();
    xAxis = std::make_shared<SVGHAxisImpl>(plotId + "ha0", "svg", plotId, pageServices, &panHandler, &xLimit,
                                           &height);
    // The axes get pointers to sizes that onResize sets later. The y axis looks at
    // widthBesideShortcuts instead of the full width, so the strip kept for the shortcuts panel
    // stays out of its reach.
    yAxis = std::make_shared<SVGVAxisImpl>(plotId + "va0", "svg", plotId, pageServices, &panHandler, &yLimit,
                                           &widthBesideShortcuts);
    legend = std::make_shared<impl::SVGAxisLabel>(plotId + "l0", "svg", plotId, pageServices, &panHandler);
    shortcuts = std::make_shared<impl::SVGShortcuts>(plotId + "s0", "svg", plotId, pageServices, &panHandler,
                                                     &xLimit, &yLimit);
    clipGroup = std::make_shared<SVGClippedGroupByLimits>(plotId + "clip", getTypeName(), plotId,
                                                          pageServices, &panHandler, &xLimit, &yLimit);
    globalPanHandler = std::make_shared<SVGGlobalPanHandler>(plotId + "pan", getTypeName(), plotId,
                                                             pageServices, &panHandler, &xLimit, &yLimit);
    pngRenderer =
        std::make_shared<PNGRenderer>(plotId + "png", getTypeName(), plotId, pageServices, &panHandler);
    xAxis->addRenderers(xRenderers);
    yAxis->addRenderers(yRenderers);
    legend->init();

    const ReplaceParamMap plot("plot", plotId);
    // The strings are matched to the fields of ParameterPaths by position. Two of them swapped
    // would still compile and bind a parameter to the wrong node. The last two serve the two
    // cursor pairs and start out equal.
    paths = ParameterPaths{replaceParams(plot, "/local/$plot$/zoominx"),    replaceParams(plot, "/local/$plot$/homex"),
                           replaceParams(plot, "/local/$plot$/zoomoutx"),   replaceParams(plot, "/local/$plot$/scalingx"),
                           replaceParams(plot, "/local/$plot$/mappingx"),   replaceParams(plot, "/local/$plot$/autoy"),
                           replaceParams(plot, "/local/$plot$/zoominy"),    replaceParams(plot, "/local/$plot$/homey"),
                           replaceParams(plot, "/local/$plot$/zoomouty"),   replaceParams(plot, "/local/$plot$/scalingy"),
                           replaceParams(plot, "/local/$plot$/mappingy"),   replaceParams(plot, "/local/$plot$/cursormodex"),
                           replaceParams(plot, "/local/$plot$/cursormodey"), replaceParams(plot, "/local/$plot$/cursor"),
                           replaceParams(plot, "/local/$plot$/cursor")};
    // The plot's parameters listen on paths and the x buttons are made with buttonPaths. The two
    // stay the same unless a figure takes over the x controls.
    buttonPaths = paths;

    cursor0y = std::make_shared<impl::SVGHCursor>(plotId + "c0y", "svg", plotId, pageServices, &panHandler,
                                                  &xLimit, &yLimit, 0);
    // The second cursor of each pair is given the first one, so the first has to exist before it.
    cursor1y = std::make_shared<impl::SVGHCursor>(plotId + "c1y", "svg", plotId, pageServices, &panHandler,
                                                  &xLimit, &yLimit, 1, cursor0y);
    cursor0x = std::make_shared<impl::SVGVCursor>(plotId + "c0x", "svg", plotId, pageServices, &panHandler,
                                                  &xLimit, &yLimit, 0);
    cursor1x = std::make_shared<impl::SVGVCursor>(plotId + "c1x", "svg", plotId, pageServices, &panHandler,
                                                  &xLimit, &yLimit, 1, cursor0x);

    // Set only after the axes and cursors exist, because both callbacks use them without a test
    // for null.
    xLimit.setChangeCallback([this](const std::string& path) { onChangeLimitX(path); });
    yLimit.setChangeCallback([this](const std::string& path) { onChangeLimitY(path); });

    addChild(clipGroup);
    addChild(xAxis);
    addChild(yAxis);
    // The pan area, the cursors and the PNG renderer belong to clipGroup and not to the plot
    // itself, so they have to be removed from there, as showOnlyXAxisAndWaves does with the PNG
    // renderer.
    clipGroup->addChild(globalPanHandler);
    clipGroup->addChild(cursor0y);
    clipGroup->addChild(cursor0x);
    clipGroup->addChild(cursor1y);
    clipGroup->addChild(cursor1x);
    clipGroup->addChild(pngRenderer);
    addChild(legend);
    addChild(shortcuts);
}

// Points the x buttons at the figure's paths while the plot's own x parameters stay on the plot's,
// so a press no longer reaches this plot directly. It has to run before init: buttons and cursors
// that exist already keep the paths they were given.
void SVGPlotBase::shareXControlsWith(const std::string& figureId) {
    const ReplaceParamMap figure("figure", figureId);
    buttonPaths.zoomInX = replaceParams(figure, "/local/$figure$/zoominx");
    buttonPaths.homeX = replaceParams(figure, "/local/$figure$/homex");
    buttonPaths.zoomOutX = replaceParams(figure, "/local/$figure$/zoomoutx");
    buttonPaths.scalingX = replaceParams(figure, "/local/$figure$/scalingx");
    writeMappingXToFigure(figureId);
    buttonPaths.cursorModeX = replaceParams(figure, "/local/$figure$/cursormodex");
    // The x cursors of the figure's plots share one pair; each plot's y cursors stay its own, in its y unit.
    paths.cursor = replaceParams(figure, "/local/$figure$/cursor");
}

// Used alone, it moves just the mapping button to the figure and leaves zoom, scaling and cursors
// with the plot. It has the same deadline, the creation of the buttons in init.
void SVGPlotBase::writeMappingXToFigure(const std::string& figureId) {
    buttonPaths.mappingX = replaceParams(ReplaceParamMap("figure", figureId), "/local/$figure$/mappingx");
}

void SVGPlotBase::addToDrawingGroup(const std::shared_ptr<SVGObject>& drawing) {
    clipGroup->addChild(drawing);
}

void SVGPlotBase::showOnlyXAxisAndWaves() {
    // The objects are of different classes, so the list names their common base. They become
    // inactive but stay in the tree, while the PNG renderer is taken out of it.
    for (HTMLObjectBase* furniture : std::initializer_list<HTMLObjectBase*>{
             yAxis.get(), globalPanHandler.get(), cursor0y.get(), cursor0x.get(), cursor1y.get(), cursor1x.get(),
             legend.get(), shortcuts.get()}) {
        furniture->setInactive(true);
    }
    clipGroup->removeChild(pngRenderer);
}

SVGPlotBase::~SVGPlotBase() {
    // The limits outlive this body: no callback may reach a plot that is going.
    xLimit.setChangeCallback(nullptr);
    // Both callbacks capture this and use the axes, cursors and waves, so the y limit needs the
    // same care as the x limit.
    yLimit.setChangeCallback(nullptr);
}

void SVGPlotBase::init() {
    ReplaceParamMap placeholders("plot", getId());
    // The parent's id stands for the tab, so plots with the same parent share paths with $tab$,
    // such as the histogram switch, while those with $plot$ belong to this plot alone.
    setReplaceParam(placeholders, "tab", getParentId());
    const auto path = [&](const char* text) { return replaceParams(placeholders, text); };
    // A wave whose unit changed asks for a group update through this flag.
    addLocalParameter(needGroupsUpdate, path("/local/$plot$/needgroupsupdate"), &SVGPlotBase::onChangeNeedGroupsUpdate);
    // Bound without a handler: findSelectedWave reads the current value when it is asked.
    addLocalParameter(selectedSignal, path("/local/$plot$/selectedsignal"));
    addLocalParameter(zoomInXParam, paths.zoomInX, &SVGPlotBase::onChangeZoomInX);
    addLocalParameter(homeXParam, paths.homeX, &SVGPlotBase::onChangeHomeX);
    addLocalParameter(zoomOutXParam, paths.zoomOutX, &SVGPlotBase::onChangeZoomOutX);
    addLocalParameter(scalingXParam, paths.scalingX, &SVGPlotBase::onChangeScalingX);
    addLocalParameter(mappingXParam, paths.mappingX, &SVGPlotBase::onChangeMappingX);
    addLocalParameter(autoYParam, paths.autoY, &SVGPlotBase::onChangeAutoY);
    addLocalParameter(zoomInYParam, paths.zoomInY, &SVGPlotBase::onChangeZoomInY);
    addLocalParameter(homeYParam, paths.homeY, &SVGPlotBase::onChangeHomeY);
    addLocalParameter(zoomOutYParam, paths.zoomOutY, &SVGPlotBase::onChangeZoomOutY);
    addLocalParameter(scalingYParam, paths.scalingY, &SVGPlotBase::onChangeScalingY);
    addLocalParameter(mappingYParam, paths.mappingY, &SVGPlotBase::onChangeMappingY);
    addLocalParameter(cursorModeXParam, paths.cursorModeX, &SVGPlotBase::onChangeCursorModeX);
    addLocalParameter(cursorModeYParam, paths.cursorModeY, &SVGPlotBase::onChangeCursorModeY);
    addLocalParameter(histogramEnable, path("/local/$tab$/histogramenable"), &SVGPlotBase::onChangeHistogramEnable);
    addLocalParameter(csvDelimiter, "/local/csvdelimiter");
    createButtonsX();
    createButtonsY();
    updateCursorValues();
}

void SVGPlotBase::onChildrenConstructed() {
    const std::string controlId = getParentId() + "signalgroups";
    // The control is found by its id, since it is not one of the plot's own children. A page
    // without it skips this step.
    if (HTMLIdMap* ids = idMap(); ids != nullptr && ids->contains(controlId)) {
        setSignalGrouping(std::dynamic_pointer_cast<detail::HTMLSignalGrouping>(ids->get(controlId)));
    }
}

void SVGPlotBase::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    using namespace axisTable;
    // Worked out before anything else, as the y axis's width and the x limit's size both depend on
    // it.
    shortcutsRoom = impl::SVGShortcuts::reservedWidth(shortcuts->shown(), width);
    shortcuts->placeBeside(shortcutsRoom > 0);
    widthBesideShortcuts = width - shortcutsRoom;
    // Each assignment tells the plot through the limit's change callback.
    xLimit.setScreenGeometry(plotMarginLeft,
                             std::max(width - plotMarginLeft - plotMarginRight - shortcutsRoom, getMinWidth()));
    // The floor matters on a plot smaller than its margins, where the difference would be zero or
    // negative. The area then takes the minimum size even if it reaches beyond the room that is
    // left. The x limit above follows the same rule.
    yLimit.setScreenGeometry(plotMarginTop,
                             std::max(height - 2 * plotMarginTop - plotButtonRowGap, getMinHeight()));
    markChanged();
}

void SVGPlotBase::preRender(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) {
    for (const auto& wave : waves) {
        wave->startPlotVisit();
    }
    // The shortcuts panel was shown or hidden: the plot area gives it room or takes the room back.
    const int32_t wanted = impl::SVGShortcuts::reservedWidth(shortcuts->shown(), width);
    // onResize marks the plot as changed, so without this comparison every pass would ask for
    // another one. It works out the room again and gets the same value.
    if (wanted != shortcutsRoom) {
        shortcutsRoom = wanted;
        onResize(width, height);
    }
    // Remembers the theme the wave styles were made for, so they are renewed once per change and
    // not at every pass.
    if (const int32_t theme = page().settings.display.screenTheme(); theme != waveStylesTheme) {
        waveStylesTheme = theme;
        updateWaveStyles();
    }
}

void SVGPlotBase::postRender() {
    // No visit of its own at every pass: what the steps around a pass read changes with a mark in the plot
    // (a wave drawn, a limit's change callback) or of the whole page (the theme, the shortcuts preference).
    updateAutoScaling();
}

DAQNodeTree* SVGPlotBase::getNodeTree() {
    return owner != nullptr ? owner->getNodeTree() : nullptr;
}

// Waves are drawn in the pixels of the axis, so a new window makes each of them out of date along
// with the axis.
void SVGPlotBase::markXAxisChanged() {
    xAxis->markChanged();
    for (const auto& wave : waves) {
        wave->markChanged();
    }
}

void SVGPlotBase::markYAxisChanged() {
    yAxis->markChanged();
    for (const auto& wave : waves) {
        wave->markChanged();
    }
}

void SVGPlotBase::onChangeLimitX(const std::string& /*path*/) {
    // Keeps the parameters, and with them the buttons, in line with whatever changed the limit.
    // Their handlers may lead back to setScaling and setMapping, which find the limit at that
    // value already and do not fire again.
    scalingXParam->setIfChanged(xLimit.autoScaling);
    mappingXParam->setIfChanged(xLimit.mapping);
    if (groups) {
        // In mode 1 the groups own the x axis and in mode 0 the y axis, so only one of the two
        // limit callbacks hands its window to the groups.
        if (groupMode == 1) {
            followGroupAxis(*groups, xLimit);
        }
        for (const auto& wave : waves) {
            // In mode 0 all waves share the x window and the flag is true for each. In mode 1 it
            // is true only for waves in the selected group; the others are told that this window
            // is not theirs.
            wave->setXLimit(xLimit, groupMode == 0 || isSignalInSelectedGroup(wave->getSignal().toString()));
        }
    }
    // Each cursor is built on both limits, so a change of either axis concerns all four.
    cursor0y->markChanged();
    cursor1y->markChanged();
    cursor0x->markChanged();
    cursor1x->markChanged();
    markXAxisChanged();
}

void SVGPlotBase::onChangeLimitY(const std::string& /*path*/) {
    scalingYParam->setIfChanged(yLimit.autoScaling);
    mappingYParam->setIfChanged(yLimit.mapping);
    if (groups) {
        if (groupMode == 0) {
            // The mirror of onChangeLimitX: here mode 0 is the one in which the groups own the
            // axis, and mode 1 the one in which all waves share it.
            followGroupAxis(*groups, yLimit);
        }
        for (const auto& wave : waves) {
            wave->setYLimit(yLimit, groupMode == 1 || isSignalInSelectedGroup(wave->getSignal().toString()));
        }
    }
    cursor0y->markChanged();
    cursor1y->markChanged();
    cursor0x->markChanged();
    cursor1x->markChanged();
    markYAxisChanged();
}

std::string SVGPlotBase::getWaveExportName(std::size_t waveIndex) const {
    if (waveIndex >= waves.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return waves[waveIndex]->getExportName();
}

// Empty only for a plot without waves. A selected signal that no wave shows falls back to wave 0,
// and of several waves with the same signal the first wins.
std::optional<std::size_t> SVGPlotBase::findSelectedWave() const {
    if (waves.empty()) {
        return std::nullopt;
    }
    const std::string& selected = selectedSignal->get();
    for (std::size_t i = 0; i < waves.size(); ++i) {
        if (waves[i]->getSignal().toString() == selected) {
            return i;
        }
    }
    return 0;
}

// ---- parameters ----

void SVGPlotBase::switchToManual(Limit& limit, LocalParameterInt& scaling) {
    // Called after a zoom or a home: with automatic scaling left on, the next rescale could
    // replace the window just chosen. The parameter is set in any case, so it agrees even if the
    // limit was manual before.
    if (limit.autoScaling != scalingManual) {
        limit.setAutoScaling(scalingManual);
    }
    scaling.setIfChanged(scalingManual);
}

void SVGPlotBase::setScaling(Limit& limit, LocalParameterInt& parameter, int64_t mode) {
    // The limit's callback writes its mode into the parameter and can lead back here; the equal
    // value ends the round.
    if (mode != limit.autoScaling) {
        limit.setAutoScaling(static_cast<scaling_enum>(mode));
    }
    parameter.setIfChanged(mode);
}

void SVGPlotBase::setMapping(Limit& limit, LocalParameterInt& parameter, int64_t mapping) {
    if (mapping < mappingLinear || mapping > mappingDb) {
        // Every later Limit operation would throw on it: keep the mapping and show it again.
        QO_LOG(logging::warning) << "Plot " << getId() << " refused the mapping " << mapping << ".";
        parameter.set(limit.mapping);
        return;
    }
    if (mapping != limit.mapping) {
        // The field is assigned directly, so fireChanged is needed to carry the new mapping to
        // groups, waves, cursors and axes. Without it they would go on showing the old one.
        limit.mapping = static_cast<mapping_enum>(mapping);
        limit.fireChanged();
    }
    parameter.setIfChanged(mapping);
}

// The value is a trigger and 0 its state of rest, so setting it back to 0 does not zoom a second
// time. The other zoom, home and auto handlers follow the same rule.
void SVGPlotBase::onChangeZoomInX(const std::string& /*path*/) {
    if (zoomInXParam->get() != 0) {
        zoomInX();
    }
}

void SVGPlotBase::onChangeHomeX(const std::string& /*path*/) {
    if (homeXParam->get() != 0) {
        homeX();
    }
}

void SVGPlotBase::onChangeZoomOutX(const std::string& /*path*/) {
    if (zoomOutXParam->get() != 0) {
        zoomOutX();
    }
}

void SVGPlotBase::onChangeZoomInY(const std::string& /*path*/) {
    if (zoomInYParam->get() != 0) {
        // The factors are inverse, 2.0 here and 0.5 in onChangeZoomOutY, so one press of each
        // multiplies to 1.
        yLimit.zoom(2.0);
        switchToManual(yLimit, *scalingYParam);
    }
}

void SVGPlotBase::onChangeHomeY(const std::string& /*path*/) {
    if (homeYParam->get() != 0) {
        yLimit.home();
        switchToManual(yLimit, *scalingYParam);
    }
}

void SVGPlotBase::onChangeZoomOutY(const std::string& /*path*/) {
    if (zoomOutYParam->get() != 0) {
        yLimit.zoom(0.5);
        switchToManual(yLimit, *scalingYParam);
    }
}

void SVGPlotBase::onChangeAutoY(const std::string& /*path*/) {
    if (autoYParam->get() != 0) {
        // A single step and not a mode: the zoom rectangle is applied once and the axis stays
        // manual afterwards.
        yLimit.applyZoomRect();
        switchToManual(yLimit, *scalingYParam);
    }
}

void SVGPlotBase::onChangeScalingX(const std::string& /*path*/) {
    setScaling(xLimit, *scalingXParam, scalingXParam->get());
}

void SVGPlotBase::onChangeScalingY(const std::string& /*path*/) {
    setScaling(yLimit, *scalingYParam, scalingYParam->get());
}

void SVGPlotBase::onChangeMappingX(const std::string& /*path*/) {
    setMapping(xLimit, *mappingXParam, mappingXParam->get());
}

void SVGPlotBase::onChangeMappingY(const std::string& /*path*/) {
    setMapping(yLimit, *mappingYParam, mappingYParam->get());
}

void SVGPlotBase::onChangeCursorModeX(const std::string& /*path*/) {
    // The two x cursors share one mode and switch together; the y pair has a parameter of its own.
    const auto mode = static_cast<int32_t>(cursorModeXParam->get());
    cursor0x->setMode(mode);
    cursor0x->markChanged();
    cursor1x->setMode(mode);
    cursor1x->markChanged();
}

void SVGPlotBase::onChangeCursorModeY(const std::string& /*path*/) {
    const auto mode = static_cast<int32_t>(cursorModeYParam->get());
    cursor0y->setMode(mode);
    cursor0y->markChanged();
    cursor1y->setMode(mode);
    cursor1y->markChanged();
}

void SVGPlotBase::onChangeHistogramEnable(const std::string& /*path*/) {
    for (const auto& wave : waves) {
        wave->onMathChanged(histogramEnable->get());
    }
}

// Both cursors of a pair get the same path; the index 0 or 1 from the constructor tells them
// apart. The x pair may follow a figure's path while the y pair stays with the plot's.
void SVGPlotBase::updateCursorValues() {
    cursor0y->registerPaths(paths.hCursor);
    cursor1y->registerPaths(paths.hCursor);
    cursor0x->registerPaths(paths.cursor);
    cursor1x->registerPaths(paths.cursor);
}

// ---- button bars ----

void SVGPlotBase::addButton(std::vector<std::shared_ptr<SVGButtonBase>>& bar,
                            const std::shared_ptr<SVGButtonBase>& button, bool child) {
    // The bar settles order and drawing, the child flag whether the button joins the object tree.
    // A button that is no child is still drawn, because layoutButtons goes by the bar.
    bar.push_back(button);
    if (child) {
        // Named with its class because SVGObject's addChild hides it; that one takes an SVGObject
        // and registers pan ids as well.
        HTMLObjectBase::addChild(button);
    }
}

void SVGPlotBase::addPushButton(std::vector<std::shared_ptr<SVGButtonBase>>& bar, const std::string& suffix,
                                const std::string& name, const std::string& path) {
    addButton(bar,
              std::make_shared<detail::SVGPushButton>(getId() + suffix, "int", getId(), page(),
                                                      plotLayout::plotButtonSize, name, path),
              true);
}

void SVGPlotBase::addMultiButton(std::vector<std::shared_ptr<SVGButtonBase>>& bar, const std::string& suffix,
                                 const std::string& name, const std::string& axis, const std::string& path,
                                 std::vector<int32_t> states) {
    addButton(bar,
              std::make_shared<detail::SVGMutiStateButton>(getId() + suffix, "int", getId(), page(),
                                                           plotLayout::plotButtonSize, std::move(states),
                                                           name, axis, path),
              true);
}

// A spacer is a button that only takes up room, so the loops in layoutButtons need no special case
// for the gaps between button groups.
void SVGPlotBase::addSpacer(std::vector<std::shared_ptr<SVGButtonBase>>& bar, const std::string& suffix) {
    addButton(bar,
              std::make_shared<detail::SVGDummyButton>(getId() + suffix, "int", getId(), page(),
                                                       plotLayout::plotSpacerSize),
              true);
}

// The order here is the order from left to right. On a narrow plot the row is cut at its end, so
// the save buttons go first. The suffixes become element ids and must be unique within the plot;
// their numbers carry no order.
void SVGPlotBase::createButtonsX() {
    addPushButton(xButtons, "xb0", "zoomin", buttonPaths.zoomInX);
    addPushButton(xButtons, "xb1", "zoomout", buttonPaths.zoomOutX);
    addSpacer(xButtons, "xd0");
    addMultiButton(xButtons, "xb3", "mapping", "x", buttonPaths.mappingX, mappingStatesX());
    addMultiButton(xButtons, "xb4", "scaling", "x", buttonPaths.scalingX);
    addSpacer(xButtons, "xd2");
    addMultiButton(xButtons, "xb5", "cursormode", "x", buttonPaths.cursorModeX);
    addSpacer(xButtons, "xd3");
    // The save buttons act in the browser, which comes back with a download request.
    for (const auto& [suffix, name] : {std::pair{"xb6", "savefigure"}, std::pair{"xb7", "savedata"}}) {
        addButton(xButtons,
                  std::make_shared<detail::SVGPushButtonJS>(getId() + suffix, "int", getId(), page(),
                                                            plotLayout::plotButtonSize, name),
                  false);
    }
}

// The first button stands at the foot of the column and the last at its top. The paths are the
// plot's own ones, as a figure takes over x controls only.
void SVGPlotBase::createButtonsY() {
    addPushButton(yButtons, "yb0", "zoomin", paths.zoomInY);
    addPushButton(yButtons, "yb1", "zoomout", paths.zoomOutY);
    addSpacer(yButtons, "yd0");
    addPushButton(yButtons, "yb2", "auto", paths.autoY);
    addSpacer(yButtons, "yd1");
    addMultiButton(yButtons, "yb4", "mapping", "y", paths.mappingY);
    addMultiButton(yButtons, "yb5", "scaling", "y", paths.scalingY);
    addSpacer(yButtons, "yd2");
    addMultiButton(yButtons, "yb6", "cursormode", "y", paths.cursorModeY);
}

void SVGPlotBase::renderAreaAndButtons(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // Lives to the end of the method, so the area and the buttons fall inside the fragment that
    // replaces the plot's element.
    SVGData data(chunk, getId(), "replace", false);
    renderPlotArea(chunk, chunks);
    layoutButtons(data.stream());
}

void SVGPlotBase::renderBoxThenHiddenState(ResponseChunkList& chunks) {
    ResponseChunk& own = chunks.addChunk();
    {
        // The inner block ends the box before the hidden state is written, so that state follows a
        // finished element.
        SVGPlotBox box(own, getId(), width, height, xLimit, yLimit, chunks.binaryFramesAllowed());
        renderPlotArea(own, chunks);
        layoutButtons(own.stream);
    }
    // Forced, because renderIfChanged would leave out a state that did not change, while the box
    // has just been written anew and has to receive it again.
    hidden.changed = true;
    hidden.renderIfChanged(chunks.addChunk().stream);
}

void SVGPlotBase::renderFramedArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    const auto writeRect = [&](const char* cssClass) {
        chunk.stream << "<rect class=\"" << cssClass << "\" x=\"" << xLimit.screenPosition << "\" y=\""
                     << yLimit.screenPosition << "\" width=\"" << xLimit.screenSize << "\" height=\""
                     << yLimit.screenSize << "\" />\n";
    };
    // SVG paints in document order: the background lies under the children, and the border comes
    // last so that no wave covers it.
    writeRect("svg-innerBg");
    renderChildren(chunk, chunks);
    writeRect("svg-border");
}

void SVGPlotBase::layoutButtons(std::ostream& out) {
    int32_t x = xLimit.screenPosition;
    const int32_t rowY = yLimit.screenPosition + yLimit.screenSize + axisTable::plotButtonRowGap;
    // With a position of 50 and a size of 400 the row ends at 450 - 100 = 350.
    const int32_t rowEnd = xLimit.screenPosition + xLimit.screenSize - kButtonRowReserve;
    for (const auto& button : xButtons) {
        button->renderAt(out, x, rowY);
        x += button->getSize() + buttonGap;
        // Tested after drawing, so the button that crosses the end still shows and the reserve
        // gives it room. With an end of 350, a button drawn at 340 is the last one. The first
        // button appears on even the narrowest plot.
        if (x >= rowEnd) {
            break;
        }
    }
    // The y column stands beside the axis, from its foot upwards; on a plot too short for it the buttons
    // shrink, so that every one of them shows.
    int32_t column = -buttonGap;
    // Starting at minus one gap leaves one gap fewer than there are buttons: three buttons of 20
    // with a gap of 5 need -5 + 3 * 25 = 70.
    for (const auto& button : yButtons) {
        column += button->getSize() + buttonGap;
    }
    if (column <= yLimit.screenSize) {
        // Starts one gap below the foot, since each step takes off a button and a gap. With the
        // foot at 220, a gap of 5 and a button of 20, g goes from 225 to 200 and the button ends
        // exactly at 220.
        int32_t g = yLimit.screenPosition + yLimit.screenSize + buttonGap;
        for (const auto& button : yButtons) {
            g -= button->getSize() + buttonGap;
            button->renderAt(out, 1, g);
        }
        return;
    }
    // A column of 300 on a plot 150 high gives 0.5. The lower bound of 1 keeps the scale above
    // zero when the plot has no height, and the cast prevents an integer division, which would
    // give 0.
    const double scale = std::max(yLimit.screenSize, 1) / static_cast<double>(column);
    double g = yLimit.screenPosition + yLimit.screenSize + buttonGap * scale;
    for (const auto& button : yButtons) {
        // Gaps shrink with the buttons, so the scaled column fills the height of the axis exactly
        // once that is at least 1.
        g -= (button->getSize() + buttonGap) * scale;
        out << "<g transform=\"translate(1," << g << ") scale(" << scale << ")\">\n";
        // Drawn at the origin because the group's transform already holds the position; a position
        // given here would be scaled as well.
        button->renderAt(out, 0, 0);
        out << "</g>\n";
    }
}

}  // namespace kelvor
