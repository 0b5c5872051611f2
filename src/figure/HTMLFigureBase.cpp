/*
 * Supplies what figures share: the plot area beside the control panel, x zoom handed to the main
 * plot, and the logic that turns the Run and Single buttons into one running flag. A derived
 * figure hooks into a run by overriding start, stop and syncRunState. init creates the control-tab
 * selection that save and load carry; before init both leave it out.
 */
#include "figure/HTMLFigureBase.hpp"

#include "model/ConfigRule.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "plot/SVGPlotBase.hpp"

#include <boost/property_tree/ptree.hpp>

namespace kelvor {

HTMLFigureBase::HTMLFigureBase(std::string name, std::string elementId, std::string format,
                               std::string parentElementId, const PageServices& pageServices,
                               InstrumentServices instrument)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      instrument_(instrument),
      figureName(std::move(name)) {}

void HTMLFigureBase::init() {
    const ReplaceParamMap placeholders("tab", getId());
    createLocalParameter(ctrlTabSel, replaceParams(placeholders, "/local/$tab$/ctrltabsel"), int64_t{0});
}

void HTMLFigureBase::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    for (const auto& child : children) {
        // A figure 1000 wide gives its children 694, with the height unchanged.
        child->resize(width - figureControlPanelWidth, height);
    }
}

void HTMLFigureBase::zoomPlot(double steps, double position) {
    // The plot is held weakly, so the locked pointer keeps it alive during the zoom.
    if (const auto shown = getPlot()) {
        shown->zoomX(steps, position);
    }
}

DAQNodeTree* HTMLFigureBase::getNodeTree() {
    return &instrument_.pollTree;
}

std::string HTMLFigureBase::deviceSerial() const {
    return instrument_.device.getSerial();
}

std::optional<std::string> HTMLFigureBase::firstRuleOption(const char* rule) const {
    if (!page().rules.uiConfig) {
        return std::nullopt;
    }
    const ConfigRule& found = page().rules.uiConfig->getRule(rule);
    if (found.options.empty()) {
        return std::nullopt;
    }
    return found.options.front().value;
}

void HTMLFigureBase::followRunButtons(const std::string& changedPath, LocalParameterBool& run,
                                      LocalParameterBool& single) {
    const bool wanted = run.get() || single.get();
    if (!isRunning() && wanted) {
        // The mode is passed on before the start, so that the recording begins as Run or as
        // Single.
        syncRunState();
        start();
    } else if (isRunning() && !wanted) {
        stop();
    } else if (isRunning() && run.get() && single.get()) {
        (changedPath.ends_with("run") ? single : run).set(false);
        // A path ending in "run" has cleared Single, another path has cleared Run; the figure
        // keeps running and just its mode is passed on again.
        syncRunState();
    }
}

void HTMLFigureBase::releaseRunButtons(LocalParameterBool& run, LocalParameterBool& single) {
    run.setIfChanged(false);
    single.setIfChanged(false);
    // The stop follows even when both buttons were already released.
    stop();
}

void HTMLFigureBase::save(boost::property_tree::ptree& tree) {
    tree.put("figureName", figureName);
    if (ctrlTabSel) {
        tree.put("ctrltabsel", ctrlTabSel->get());
    }
}

void HTMLFigureBase::load(const boost::property_tree::ptree& tree, int32_t /*version*/) {
    if (ctrlTabSel) {
        ctrlTabSel->set(tree.get<int64_t>("ctrltabsel", ctrlTabSel->get()));
    }
}

}  // namespace kelvor
