/*
 * Builds the trigger tab: it binds module and page parameters to their handlers, starts the
 * recording and passes results on to the plot. The constructor creates plot and data proxy, and
 * init then makes the parameters, follows the result paths, attaches the module and creates the
 * signal list. A start subscribes the selected signals and the trigger node before the base class
 * runs the module. Results of four kinds arrive through one proxy at onChangeData, which marks the
 * waves and follows the progress.
 */
#include "figure/HTMLFigureTrigger.hpp"

#include "base/Logging.hpp"
#include "figure/SelectedNodes.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/SVGPlotTrigger.hpp"
#include "model/FeatureEnum.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/HTMLElementClasses.hpp"


#include <mutex>

namespace kelvor::impl {
namespace {

// The element id replaces $tab$, so each tab works with a module path of its own.
constexpr const char* kTriggerModulePathTemplate = "/module/$tab$/trigger";
constexpr const char* kTriggerSignalTypeRule = "swtrigger-signaltype-select";
// Used both as trigger node and as first selected signal, so a new tab shows the signal it
// triggers on.
constexpr const char* kDefaultTriggerNode = "/$device$/demods/0/sample.R";

}  // namespace

std::string triggerSourceSignalName(int64_t source) {
    // The numbering has gaps: 5 and 8 give an empty name, just like a value out of range, so a
    // caller has to expect one.
    switch (source) {
    case 0:
        return "X";
    case 1:
        return "Y";
    case 2:
        return "R";
    case 3:
        return "Theta";
    case 4:
        return "Frequency";
    case 6:
        return "AuxIn0";
    case 7:
        return "AuxIn1";
    case 9:
        return "Trigger";
    default:
        return "";
    }
}

// The base class is constructed before the members, so getId and module are ready for the plot's
// arguments. The plot receives a pointer to a figure still under construction; parameters and
// callbacks are bound only in init.
HTMLFigureTrigger::HTMLFigureTrigger(std::string elementId, std::string format, std::string parentElementId,
                                     const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureModuleRun("Trigger", kTriggerModulePathTemplate, std::move(elementId), std::move(format),
                          std::move(parentElementId), pageServices, instrument),
      plot(std::make_shared<SVGPlotTrigger>(getId() + "p0", getId(), this, pageServices, instrument, *module)),
      dataProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

// For a tab with id "t1", "/local/$tab$/level" becomes "/local/t1/level"; $device$ is replaced by
// the device serial.
std::string HTMLFigureTrigger::path(const char* text) const {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", deviceSerial());
    return replaceParams(placeholders, text);
}

// The plot is initialised before it becomes the figure's plot and child. Parameters and result
// paths are bound before the module is attached to the device, and the signal list follows last.
void HTMLFigureTrigger::init() {
    HTMLFigureBase::init();
    plot->init();
    setPlot(plot);
    addChild(plot);
    bindModuleParameters();
    bindLocalParameters();
    bindResultPaths();
    attachModuleToDevice();
    bindSignalList();
}

void HTMLFigureTrigger::bindModuleParameters() {
    using F = HTMLFigureTrigger;
    // The trigger settings live below index 0 of the module, whereas awgcontrol and forcetrigger
    // further down sit directly under the module path.
    const std::string m = modulePath + "/0";
    // The module refuses a trigger node without a signal: the default names the signal the tab shows.
    createLocalParameter(triggerNode, m + "/triggernode", std::string(), &F::onChangeTriggerNode);
    triggerNode->set(path(kDefaultTriggerNode));
    createLocalParameter(treeTriggerNode, path("/local/$tab$/treetriggernode"), path(kDefaultTriggerNode),
                         &F::onChangeTreeTriggerNode);
    createLocalParameter(count, m + "/count", int64_t{1}, &F::onChangeTriggerSetting);
    createLocalParameter(type, m + "/type", int64_t{1}, &F::onChangeType);
    createLocalParameter(edge, m + "/edge", int64_t{1}, &F::onChangeTriggerSetting);
    createLocalParameter(bits, m + "/bits", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(bitMask, m + "/bitmask", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(eventCountMode, m + "/eventcount/mode", int64_t{1}, &F::onChangeTriggerSetting);
    createLocalParameter(delay, m + "/delay", -0.001, &F::onChangeDelayDuration);
    createLocalParameter(duration, m + "/duration", 0.01, &F::onChangeDelayDuration);
    createLocalParameter(level, m + "/level", 0.0, &F::onChangeLevel);
    createLocalParameter(hysteresis, m + "/hysteresis", 0.0, &F::onChangeHysteresis);
    // Created without a handler, so a change of this parameter calls nothing in this class. The
    // same goes for awgControl, forceTrigger and triggered.
    createLocalParameter(findLevel, m + "/findlevel", false);
    createLocalParameter(retrigger, m + "/retrigger", false, &F::onChangeTriggerSetting);
    createLocalParameter(bandwidth, m + "/bandwidth", 0.0, &F::onChangeTriggerSetting);
    createLocalParameter(pulseMin, m + "/pulse/min", 0.0001, &F::onChangeTriggerSetting);
    createLocalParameter(pulseMax, m + "/pulse/max", 0.001, &F::onChangeTriggerSetting);
    createLocalParameter(holdoffTime, m + "/holdoff/time", 0.2, &F::onChangeTriggerSetting);
    createLocalParameter(holdoffCount, m + "/holdoff/count", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(gridMode, m + "/grid/mode", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(gridOperation, m + "/grid/operation", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(gridCols, m + "/grid/cols", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(gridRows, m + "/grid/rows", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(gridRepetitions, m + "/grid/repetitions", int64_t{1}, &F::onChangeTriggerSetting);
    createLocalParameter(gridDirection, m + "/grid/direction", int64_t{0}, &F::onChangeTriggerSetting);
    createLocalParameter(awgControl, modulePath + "/awgcontrol", false);
    createLocalParameter(forceTrigger, modulePath + "/forcetrigger", false);
}

void HTMLFigureTrigger::bindLocalParameters() {
    using F = HTMLFigureTrigger;
    createLocalParameter(bwEnable, path("/local/$tab$/bwenable"), false, &F::onChangeBwEnable);
    bindRunControls("swtrigger");
    bindStreamingDirectory();
    createLocalParameter(sourceLabel, path("/local/$tab$/sourcelabel"), std::string());
    createLocalParameter(nodeLevelUnit, path("/local/$tab$/nodelevelunit"), std::string());
    createLocalParameter(localLevel, path("/local/$tab$/level"), 0.0, &F::onChangeLocalLevel);
    // The parameter is created with 0.0 and then set, so 0.1 arrives as a change of value and not
    // as an initial one. The hysteresis below is treated alike.
    localLevel->set(0.1);
    createLocalParameter(localHysteresis, path("/local/$tab$/hysteresis"), 0.0, &F::onChangeLocalHysteresis);
    localHysteresis->set(0.01);
    createLocalParameter(triggered, modulePath + "/triggered", false);
}

void HTMLFigureTrigger::bindResultPaths() {
    // The callback is in place before the first path is followed, so no result can reach the proxy
    // without it. The four kinds of samples share this handler, which therefore does not depend on
    // the kind.
    dataProxy->setCallback(detail::bindMember(*this, &HTMLFigureTrigger::onChangeData));
    followModuleResults(*dataProxy, Feature_enum::fulldemods, {"/$device$/demods/$index$/sample"});
    followModuleResults(*dataProxy, Feature_enum::cnts, {"/$device$/cnts/$index$/sample"});
    followModuleResults(*dataProxy, Feature_enum::imps, {"/$device$/imps/$index$/sample"});
    followModuleResults(*dataProxy, Feature_enum::auxins, {"/$device$/auxins/$index$/sample"});
}

void HTMLFigureTrigger::bindSignalList() {
    using F = HTMLFigureTrigger;
    createLocalParameter(unitChange, "/local/unitchange", false, &F::onChangeUnit);
    createLocalParameter(signalToAdd, path("/local/$tab$/signaltoadd"), getDefaultSignalToAdd(),
                         &F::onChangeSignalToAdd);
    createLocalParameter(channelToAdd, path("/local/$tab$/channeltoadd"), std::string("0"));
    createLocalParameter(signalAdd, path("/local/$tab$/signaladd"), false, &F::onChangeSignalAdd);
    createLocalParameter(groupSelect, path("/local/$tab$/groupselect"), std::string(), &F::onChangeGroupSelect);
    createLocalParameter(signalDelete, path("/local/$tab$/signaldelete"), std::string(), &F::onChangeSignalDelete);
    createLocalParameter(signalActive, path("/local/$tab$/signalactive"), std::string(), &F::onChangeSignalActive);
    // Entries carry the module path in front of the node, for example "/module/t1/trigger"
    // followed by "/dev12/demods/0/sample.R".
    createLocalParameter(signalSelect, path("/local/$tab$/signalselect"), modulePath + path(kDefaultTriggerNode),
                         &F::onChangeSignalSelect);
}

std::string HTMLFigureTrigger::getDefaultSignalToAdd() const {
    // The first option of the page's rule is taken, or a fixed demodulator signal if there is
    // none. In the fallback "_channel_" stays in the text, since path fills in only the tab and
    // the device. The option must outlive the call of path, which reads its characters through a
    // pointer.
    const std::optional<std::string> option = firstRuleOption(kTriggerSignalTypeRule);
    return path(option ? option->c_str() : "/$device$/demods/_channel_/sample.X");
}

void HTMLFigureTrigger::onChildrenConstructed() {
    // A page need not have a history list: the result can be null, and clearHistory tests for that
    // as well.
    historyList = attachHistoryList("swtrighistorylist", path("/local/$tab$/trigger/historylist"), "Trigger",
                                    detail::HTMLHistoryList::NewestEntry::finished);
    if (historyList) {
        historyList->addPlot(plot);
    }
    plotMath = detail::attachPlotMathOf(*this);
}

void HTMLFigureTrigger::clearHistory() {
    if (historyList) {
        historyList->clearHistory();
    }
}

// Run control and results.

void HTMLFigureTrigger::onChangeRun(const std::string& changedPath) {
    // The base class handles the change first, so runsEndlessly is asked afterwards. An endless
    // run has no use for a count, hence the lock on that field.
    HTMLFigureModuleRun::onChangeRun(changedPath);
    count->setReadOnlyUI(runsEndlessly());
}

void HTMLFigureTrigger::start() {
    // A recording still in progress is only reported; the new start goes on.
    if (!module->finished()) {
        QO_LOG(logging::warning) << "Attention: Recording was not yet finished.";
    }
    // Unlike in the sweep, the result is not tested: the run starts even if no signal was
    // subscribed, as the trigger node is subscribed separately.
    subscribeSelectedNodes(*module, signalSelect->get(), modulePath);
    // The module subscribes to nodes, not to single signals, so the signal name is dropped:
    // "/dev12/demods/0/sample.R" leaves "/dev12/demods/0/sample".
    std::string node = PathSignalPair(triggerNode->get()).path;
    // A node without leading slash is taken as relative to the device: "demods/0/sample" becomes
    // "/dev12/demods/0/sample".
    if (!node.empty() && !node.starts_with("/")) {
        node = "/" + deviceSerial() + "/" + node;
    }
    module->subscribe(node);
    // Comes last so that the subscriptions exist when the module begins to run.
    HTMLFigureModuleRun::start();
}

void HTMLFigureTrigger::onChangeData(const std::string& /*path*/) {
    for (const auto& wave : plot->getWaves()) {
        wave->markChanged();
    }
    // The progress is followed after the waves have been marked, so they are already due for
    // redrawing by then.
    followModuleProgress();
}

// May be called repeatedly: call_once registers the creator a single time, also with several
// threads. The history list class, which the tab uses, is registered first and on each call.
void registerTriggerFigureClass() {
    detail::registerHistoryListClass();
    static std::once_flag once;
    std::call_once(once, [] {
        detail::registerElementCreator(
            "HTMLFigureTrigger", [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                // The figure is created under shared ownership and takes its page and instrument
                // services from the session that asks for the element.
                return std::make_shared<HTMLFigureTrigger>(a.id, a.format, a.parentId, a.session.page,
                                                           a.session.instrument);
            });
    });
}

}  // namespace kelvor::impl
