/*
 * Builds the sweeper tab's plots and ties its session parameters to the handlers that react to
 * them. The constructor creates the plots on the module owned by the base class; init() then adds
 * them as children, binds the parameters and result paths, and attaches the module to the device
 * last. Sweep results of all followed signals arrive through one shared proxy at onChangeData,
 * while plain setting changes just mark the plots for redrawing. Once the page's elements exist,
 * the history list and the plot math panel are connected. The figure can be created from a page
 * only after registerSweeperFigureClass() has run.
 */
#include "figure/HTMLFigureSweep.hpp"

#include "base/Logging.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/SVGPlotSweep.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "ui/HTMLElementClasses.hpp"

#include <mutex>

namespace kelvor::impl {
namespace {

// The element id fills $tab$, so each tab has a module of its own: id "fig" gives
// /module/fig/sweep.
constexpr const char* kModulePathTemplate = "/module/$tab$/sweep";
constexpr const char* kSweeperSignalTypeRule = "sweeper-signaltype-select";

}  // namespace

HTMLFigureSweep::HTMLFigureSweep(std::string elementId, std::string format, std::string parentElementId,
                                 const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureModuleRun("Sweep", kModulePathTemplate, std::move(elementId), std::move(format),
                          std::move(parentElementId), pageServices, instrument),
      advancedTableProxy(std::make_shared<LocalCallbackProxy>(pageServices)),
      applicationTableProxy(std::make_shared<LocalCallbackProxy>(pageServices)),
      dataProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {
    // The order is relied on elsewhere: init() shows plot 0 as the single plot and hides 1 and 2,
    // the upper and lower plots of the pair.
    const std::array<SVGPlotSweep::Role, kPlotCount> roles{SVGPlotSweep::single, SVGPlotSweep::upper,
                                                           SVGPlotSweep::lower};
    for (std::size_t k = 0; k < kPlotCount; ++k) {
        // Plot ids come from the figure's id, so "fig" owns "figp0", "figp1" and "figp2". The
        // module is dereferenced here, so the base constructor must have created it.
        plots[k] = std::make_shared<SVGPlotSweep>(getId() + "p" + std::to_string(k), "svg", *this, pageServices,
                                                  instrument, *module, roles[k]);
    }
}

// Both $tab$ and $figure$ stand for this element's id, and $device$ for the device serial: in
// figure "fig", "/local/$tab$/rms" becomes "/local/fig/rms". Other placeholders, such as $index$,
// get no value here.
std::string HTMLFigureSweep::path(const char* text) const {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "figure", getId());
    setReplaceParam(placeholders, "device", deviceSerial());
    return replaceParams(placeholders, text);
}

// The plots are set up before the parameters are bound, since handlers such as
// onChangeSweepSetting go straight to them. Hiding plots 1 and 2 matches dualPlot, which starts as
// false.
void HTMLFigureSweep::init() {
    HTMLFigureBase::init();
    for (const auto& sweepPlot : plots) {
        sweepPlot->init();
        addChild(sweepPlot);
    }
    setPlot(plots[0]);
    plots[1]->setHidden(true);
    plots[2]->setHidden(true);
    bindParameters();
    attachModuleToDevice();
}

// Paths under m belong to the sweep module, those under /local to the page's own controls.
// Parameters bound without a handler are just stored, and a change to them starts nothing in this
// class.
void HTMLFigureSweep::bindParameters() {
    using F = HTMLFigureSweep;
    const std::string m = modulePath;
    createLocalParameter(zoomInX, path("/local/$figure$/zoominx"), int64_t{0}, &F::onChangeZoomInX);
    createLocalParameter(homeX, path("/local/$figure$/homex"), int64_t{0}, &F::onChangeHomeX);
    createLocalParameter(zoomOutX, path("/local/$figure$/zoomoutx"), int64_t{0}, &F::onChangeZoomOutX);
    createLocalParameter(scalingX, path("/local/$figure$/scalingx"), int64_t{0}, &F::onChangeScalingX);
    createLocalParameter(mappingX, path("/local/$figure$/mappingx"), int64_t{1}, &F::onChangeMappingX);
    createLocalParameter(cursorModeX, path("/local/$figure$/cursormodex"), int64_t{1}, &F::onChangeCursorModeX);
    createLocalParameter(xMapping, m + "/xmapping", false, &F::onChangeSweepSetting);
    // Created as false and then set, so that true goes in as a change and not as a creation
    // default. mappingX above likewise starts at 1.
    xMapping->set(true);
    createLocalParameter(startValue, m + "/start", 0.0, &F::onChangeStartStop);
    createLocalParameter(stopValue, m + "/stop", 0.0, &F::onChangeStartStop);
    createLocalParameter(scan, m + "/scan", int64_t{0}, &F::onChangeSweepSetting);
    createLocalParameter(sampleCount, m + "/samplecount", int64_t{0}, &F::onChangeSweepSetting);
    createLocalParameter(loopCount, m + "/loopcount", int64_t{0}, &F::onChangeSweepSetting);
    createLocalParameter(gridNode, m + "/gridnode", std::string(), &F::onChangeGridNode);
    // The tab's own choice of sweep parameter, kept apart from the module's gridNode. It starts at
    // the first oscillator's frequency, while gridNode starts empty.
    createLocalParameter(treeGridNode, path("/local/$tab$/treegridnode"), path("/$device$/oscs/0/freq"),
                         &F::onChangeTreeGridNode);
    createLocalParameter(settlingTime, m + "/settling/time", 0.0, &F::onChangeSweepSetting);
    createLocalParameter(settlingInaccuracy, m + "/settling/inaccuracy", 0.0, &F::onChangeSweepSetting);
    createLocalParameter(averagingSample, m + "/averaging/sample", int64_t{0}, &F::onChangeSweepSetting);
    createLocalParameter(averagingTc, m + "/averaging/tc", 0.0, &F::onChangeSweepSetting);
    createLocalParameter(bandwidth, m + "/bandwidth", 0.0, &F::onChangeBandwidth);
    createLocalParameter(maxBandwidth, m + "/maxbandwidth", 0.0, &F::onChangeSweepSetting);
    createLocalParameter(bandwidthOverlap, m + "/bandwidthoverlap", false, &F::onChangeSweepSetting);
    createLocalParameter(omegaSuppression, m + "/omegasuppression", 0.0, &F::onChangeSweepSetting);
    createLocalParameter(bandwidthControl, m + "/bandwidthcontrol", int64_t{0});
    bindRunControls("sweep");
    bindStreamingDirectory();
    createLocalParameter(dualPlot, path("/local/$tab$/dualplot"), false, &F::onChangeDualPlot);
    createLocalParameter(rms, path("/local/$tab$/rms"), int64_t{0}, &F::onChangeRms);
    createLocalParameter(filterMode, path("/local/$tab$/filtermode"), int64_t{0}, &F::onChangeFilterMode);
    // Matches on the prefix, so longer type names count too. The same test further down adds an
    // impedance signal to the default selection; keep the two in step.
    const int64_t firstApplication = instrument_.device.getDeviceType().starts_with("RQIA") ? 6 : 0;
    createLocalParameter(application, path("/local/$tab$/application"), firstApplication, &F::onChangeApplication);
    createLocalParameter(precision, path("/local/$tab$/precision"), int64_t{1}, &F::onChangePrecision);
    // Shares its handler with signalSelect, so switching it runs the same steps as choosing other
    // signals.
    createLocalParameter(spectralDensity, path("/local/$tab$/spectraldensity"), false, &F::onChangeSignalSelect);
    createLocalParameter(order, m + "/order", int64_t{0});
    createLocalParameter(tcBw, path("/local/$tab$/tcbw"), int64_t{1}, &F::onChangeTcBwSelect);
    // The bandwidth as the user sees it, in the form tcBw selects. The module's own value is the
    // separate parameter bandwidth above, with a handler of its own.
    createLocalParameter(displayedBandwidth, path("/local/$tab$/bandwidth"), 0.0, &F::onChangeTcBw);
    createLocalParameter(tcBwUnit, path("/local/$tab$/tcbwunit"), std::string("Hz"));
    createLocalParameter(bandwidthMode, path("/local/$tab$/bandwidthmode"), int64_t{0}, &F::onChangeBandwidthMode);
    createLocalParameter(copyRange, path("/local/$tab$/copyrange"), false, &F::onChangeCopyRange);
    createLocalParameter(enableRef, path("/local/$tab$/enableref"), false, &F::onChangeEnableRef);
    createLocalParameter(refName, path("/local/$tab$/refname"), std::string());
    createLocalParameter(setAsReference, path("/local/$tab$/setasreference"), false, &F::onChangeSetAsReference);
    createLocalParameter(gridUnit, path("/local/$tab$/gridunit"), std::string("Hz"));
    createLocalParameter(phaseUnwrap, m + "/phaseunwrap", false);
    createLocalParameter(sincFilter, m + "/sincfilter", false);
    createLocalParameter(awgControl, m + "/awgcontrol", false);
    // The two table proxies are registered with an empty callback: their paths exist, but this
    // class attaches no reaction to them here.
    registerLocalParameter(std::static_pointer_cast<LocalParameterBase>(advancedTableProxy),
                           path("/local/$tab$/advancedtable"), OwnedCallback{});
    registerLocalParameter(std::static_pointer_cast<LocalParameterBase>(applicationTableProxy),
                           path("/local/$tab$/applicationtable"), OwnedCallback{});
    createLocalParameter(applicationInfo, path("/local/$tab$/applicationinfo"), std::string());
    createLocalParameter(signalToAdd, path("/local/$tab$/signaltoadd"), getDefaultSignalToAdd(),
                         &F::onChangeSignalToAdd);
    createLocalParameter(channelToAdd, path("/local/$tab$/channeltoadd"), std::string("0"));
    createLocalParameter(signalAdd, path("/local/$tab$/signaladd"), false, &F::onChangeSignalAdd);
    createLocalParameter(groupSelect, path("/local/$tab$/groupselect"), std::string(), &F::onChangeGroupSelect);
    createLocalParameter(signalDelete, path("/local/$tab$/signaldelete"), std::string(), &F::onChangeSignalDelete);
    createLocalParameter(signalActive, path("/local/$tab$/signalactive"), std::string(), &F::onChangeSignalActive);
    // A comma-separated list of module result paths, each ending in the component to show. With
    // module path /module/fig/sweep and device dev1, the first entry is
    // /module/fig/sweep/dev1/demods/0/sample.R.
    std::string defaultSelection = m + path("/$device$/demods/0/sample") + ".R";
    if (instrument_.device.getDeviceType().starts_with("RQIA")) {
        defaultSelection += "," + m + path("/$device$/imps/0/sample") + ".AbsZ";
    }
    createLocalParameter(signalSelect, path("/local/$tab$/signalselect"), defaultSelection, &F::onChangeSignalSelect);
    // Bound under the id of the single plot, not the figure's; the plots of the pair get no such
    // parameter here.
    createLocalParameter(selectedSignal, "/local/" + plots[0]->getId() + "/selectedsignal", std::string());
    bindResultPaths();
    // The path names no figure or tab, so figures that bind it in the same session share one unit
    // change signal.
    createLocalParameter(unitChange, "/local/unitchange", false, &F::onChangeUnit);
}

// The callback is set before any path is followed, so no result can reach a proxy that has none.
// The paths are handed over with $device$ and $index$ still in them, grouped by the feature they
// depend on.
void HTMLFigureSweep::bindResultPaths() {
    dataProxy->setCallback(detail::bindMember(*this, &HTMLFigureSweep::onChangeData));
    followModuleResults(*dataProxy, Feature_enum::fulldemods, {"/$device$/demods/$index$/sample"});
    followModuleResults(*dataProxy, Feature_enum::pids,
                        {"/$device$/pids/$index$/stream/error", "/$device$/pids/$index$/stream/shift",
                         "/$device$/pids/$index$/stream/value"});
    followModuleResults(*dataProxy, Feature_enum::imps, {"/$device$/imps/$index$/sample"});
    followModuleResults(*dataProxy, Feature_enum::boxcars, {"/$device$/boxcars/$index$/sample"});
    followModuleResults(*dataProxy, Feature_enum::cnts, {"/$device$/cnts/$index$/sample"});
}

// Takes the first option of the signal type rule, or the demodulator's R when the rule yields
// none. Either way path() fills in the device, while _channel_ gets no value here.
std::string HTMLFigureSweep::getDefaultSignalToAdd() const {
    const std::optional<std::string> option = firstRuleOption(kSweeperSignalTypeRule);
    return path(option ? option->c_str() : "/$device$/demods/_channel_/sample.R");
}

// The parameters bound above come with their own handlers, so a call here is logged as unusual and
// answered by marking the whole figure as changed.
void HTMLFigureSweep::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on sweep. This is usually not needed.";
    markChanged();
}

void HTMLFigureSweep::onChildrenConstructed() {
    historyList = attachHistoryList("sweephistorylist", path("/local/$tab$/sweep/historylist"), "Sweeper",
                                    detail::HTMLHistoryList::NewestEntry::measuredWhileRunning);
    // Without a history list on the page this step is skipped. Otherwise all three plots are
    // added, hidden ones too, so the list also serves the pair after a switch to dual display.
    if (historyList) {
        for (const auto& sweepPlot : plots) {
            historyList->addPlot(sweepPlot);
        }
    }
    plotMath = detail::attachPlotMathOf(*this);
}

void HTMLFigureSweep::onChangeSweepSetting(const std::string& /*path*/) {
    // Hidden plots are marked as well, so a later switch between single and dual display doesn't
    // bring up a plot drawn with old settings.
    for (const auto& sweepPlot : plots) {
        sweepPlot->markChanged();
    }
}

// Gives the chosen group to every plot, so the single plot and the pair agree whichever is shown.
void HTMLFigureSweep::onChangeGroupSelect(const std::string& /*path*/) {
    for (const auto& sweepPlot : plots) {
        sweepPlot->selectGroup(groupSelect->get());
    }
}

void registerSweeperFigureClass() {
    // Stands outside the once-guard and runs on every call, so it has to cope with repeats itself.
    detail::registerHistoryListClass();
    static std::once_flag once;
    // The flag is shared by all calls, so the creator is registered a single time even when
    // several threads arrive together; the others wait until it is done.
    std::call_once(once, [] {
        // This name is the key under which the page asks for the element, so it must match the
        // page's spelling exactly.
        detail::registerElementCreator(
            "HTMLFigureSweep", [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLFigureSweep>(a.id, a.format, a.parentId, a.session.page,
                                                         a.session.instrument);
            });
    });
}

}  // namespace kelvor::impl
