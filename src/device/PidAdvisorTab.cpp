/*
 * Runs a PID advisor module for a tab and draws the response the user picks in one plot. The setup
 * steps build on each other: createAdvisor registers the module, bindResponseView binds parameters
 * under its path, and startAdvisorWithPlot needs both, as it runs the advisor and reads the bound
 * values. After that, a newly picked response sets the plot's signal and axis mappings and then
 * the display range, and a new Bode result marks the plot's children as changed. The parameter
 * callbacks that touch the plot return early while it does not exist.
 */
#include "device/PidAdvisorTab.hpp"

#include "base/DownloadBody.hpp"
#include "base/Logging.hpp"
#include "figure/SVGPlotBode.hpp"
#include "model/Device.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "plot/SVGPlotBase.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace kelvor::detail {

namespace {

constexpr const char* kPidAdvisorModule = "pidAdvisor";
// The plot leaves this much of the tab's width to the controls on its left.
constexpr int32_t kAdvisorControlsWidth = 486;
constexpr int32_t kAdvisorPlotMargin = 10;

// One choice of response: the result node below the advisor's path, the signal in it and the
// mappings of the two axes.
struct AdvisorResponse {
    const char* result;
    const char* signal;
    int32_t mappingX;
    int32_t mappingY;
};
// Indexed by the shown-signal value: 0 and 1 are the Bode magnitude and phase, 2 is the impulse
// and 3 the step response. The order must match the page's choice, and the frequency rows must
// stay in front for kFirstTimeResponse to hold.
constexpr AdvisorResponse kAdvisorResponses[] = {
    {"/bode", "R", mappingLog, mappingDb},
    {"/bode", "Theta", mappingLog, mappingLinear},
    {"/impulse", "R", mappingLinear, mappingLinear},
    {"/step", "X", mappingLinear, mappingLinear},
};
// A value outside the table still names the advisor: no signal, both axes linear.
constexpr AdvisorResponse kUndefinedResponse{"", "", mappingLinear, mappingLinear};
// The first responses of the table are against frequency.
constexpr int64_t kFirstTimeResponse = 2;

// Null for a value outside the table: of its four rows 0 to 3 are found, -1 and 4 are not.
const AdvisorResponse* advisorResponse(int64_t value) {
    return value >= 0 && value < static_cast<int64_t>(std::size(kAdvisorResponses))
               ? &kAdvisorResponses[value]
               : nullptr;
}

}  // namespace

// Makes only what needs no module: the time-constant switch, turned off, and a Bode proxy that
// follows nothing yet. The advisor, the plot and the other parameters stay null until their setup
// steps.
PidAdvisorTab::PidAdvisorTab(std::string figure, std::string tabClassName, std::string placeholderKey,
                             const std::string& elementId, const std::string& format,
                             const std::string& parentElementId, const PageServices& pageServices,
                             InstrumentServices instrument)
    : HTMLFigureBase(std::move(figure), elementId, format, parentElementId, pageServices, instrument),
      tcMode(std::make_shared<LocalParameterBool>(pageServices, false)),
      className(std::move(tabClassName)),
      unitKey(std::move(placeholderKey)),
      bodeProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

// The run is stopped before its registration is released. A tab that never got an advisor has
// nothing to undo.
PidAdvisorTab::~PidAdvisorTab() {
    if (!advisor) {
        return;
    }
    advisor->stop();
    // A page rebuilt in this session makes the advisor again under the same path.
    if (const auto modules = page().paths.moduleDirectory()) {
        modules->releaseModuleRun(advisorPath());
    }
}

// path and advisorPath use index 0 for an id without an index, so only this check tells a missing
// index from a real 0.
bool PidAdvisorTab::hasValidIndex() {
    if (index.of(getId()) >= 0) {
        return true;
    }
    QO_LOG(logging::error) << className << " - no valid index found on initialization.";
    return false;
}

// With the unit key "pid" and index 2, "/$device$/pids/$pid$/p" becomes the device's serial
// followed by "/pids/2/p". The max keeps a negative index out of the path.
std::string PidAdvisorTab::path(const std::string& text) {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", instrument_.device.getSerial());
    setReplaceParam(placeholders, unitKey, std::to_string(std::max(index.of(getId()), 0)));
    return replaceParams(placeholders, text);
}

// The index is added to the whole id, not taken off it first: the id "pid2" with index 2 gives
// "/module/pid22/pidAdvisor". Creation and release both use this path, so it must stay the same
// for the tab's life.
std::string PidAdvisorTab::advisorPath() {
    return "/module/" + getId() + std::to_string(std::max(index.of(getId()), 0)) + "/" + kPidAdvisorModule;
}

void PidAdvisorTab::createAdvisor() {
    advisor = page().paths.moduleDirectory()->createModuleRun(advisorPath());
}

// The panel text is joined as it stands and must bring its own closing slash. The defaults show
// the first response of the table, over 0.01 Hz to 10 kHz or 0 to 60 s.
void PidAdvisorTab::bindResponseView(const std::string& panel) {
    const std::string module = advisorPath();
    createLocalParameter(shownSignalValue, panel + "pidAdvisor/shownsignal", int64_t{0},
                         &PidAdvisorTab::onChangeShownSignal);
    createLocalParameter(xUnit, panel + "pidAdvisor/xunit", std::string("Hz"));
    createLocalParameter(advancedMode, module + "/advancedmode", false, &PidAdvisorTab::onChangeAdvancedMode);
    createLocalParameter(freqStart, module + "/display/freqstart", 0.01,
                         &PidAdvisorTab::onChangeDisplayRange);
    createLocalParameter(freqStop, module + "/display/freqstop", 10000.0,
                         &PidAdvisorTab::onChangeDisplayRange);
    createLocalParameter(timeStart, module + "/display/timestart", 0.0, &PidAdvisorTab::onChangeDisplayRange);
    createLocalParameter(timeStop, module + "/display/timestop", 60.0, &PidAdvisorTab::onChangeDisplayRange);
    createLocalParameter(tfInput, module + "/tf/input", int64_t{1});
    createLocalParameter(tfOutput, module + "/tf/output", int64_t{1});
}

void PidAdvisorTab::startAdvisorWithPlot() {
    // Callback and path are set before the advisor executes, so that its first result is not
    // missed.
    bodeProxy->setCallback(detail::bindMember(*this, &PidAdvisorTab::onChangeBode));
    bodeProxy->follow(advisorPath() + "/bode", true);
    // Only a stopped run is started; the execute below is asked for either way.
    if (advisor->stopped()) {
        advisor->start();
    }
    advisor->execute();

    plot = std::make_shared<impl::SVGPlotBode>(getId() + "p0", *this, page(), instrument_, *advisor,
                                               impl::SVGPlotBode::response);
    plot->init();
    setPlot(plot);
    addChild(plot);
    // A response picked before this point was dropped because there was no plot, so the choice is
    // applied by hand. This sets the display range too.
    onChangeShownSignal("");
    onChangeAdvancedMode("");
}

// Plain form yields gains for any input, so the switch goes off only for a zero P or Ti in
// time-constant form. The caller then has no gains to store for this set, and the next call reads
// the shown values as plain ones.
std::optional<PidGains> PidAdvisorTab::storeInForm(const PidShownGains& shown) {
    std::optional<PidGains> gains = storePidGains(shown, tcMode->get());
    if (!gains) {
        tcMode->set(false);
        QO_LOG(logging::warning) << kTcModeZeroWarning;
    }
    return gains;
}

void PidAdvisorTab::updateTcModeAvailability(const PidGains& instrumentGains, const PidGains& moduleGains) {
    if (tcMode->get()) {
        return;
    }
    const bool usable =
        instrumentGains.p != 0.0 && instrumentGains.i != 0.0 && moduleGains.p != 0.0 && moduleGains.i != 0.0;
    tcMode->setReadOnlyUI(!usable);
}

void PidAdvisorTab::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on " << className << ". This is usually not needed.";
    markChanged();
}

void PidAdvisorTab::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    if (plot) {
        // A tab of 1000 by 600 gets a plot 514 wide and 590 high, or higher if getMinHeight asks
        // for more.
        plot->resize(width - kAdvisorControlsWidth, std::max(height - kAdvisorPlotMargin, getMinHeight()));
    }
}

void PidAdvisorTab::onChangeShownSignal(const std::string& /*path*/) {
    if (!plot) {
        return;
    }
    const AdvisorResponse* shown = advisorResponse(shownSignalValue->get());
    if (shown == nullptr) {
        QO_LOG(logging::error) << "Selected option is not defined!";
        shown = &kUndefinedResponse;
    }
    plot->setSignals({PlotSignal(PathSignalPair(advisorPath() + shown->result, shown->signal), true)});
    plot->setMappingX(shown->mappingX);
    plot->setMappingY(shown->mappingY);
    // The new response may be against time where the old one was against frequency, so limits,
    // label and unit of the x axis must follow.
    onChangeDisplayRange("");
}

void PidAdvisorTab::onChangeDisplayRange(const std::string& /*path*/) {
    if (!plot) {
        return;
    }
    // Values 0 and 1 are frequency views. Of the undefined values, negative ones count as
    // frequency and those from 4 on as time.
    const bool frequencyView = shownSignalValue->get() < kFirstTimeResponse;
    // A copy: the fields are changed here and handed to the plot's limit together, once all of
    // them fit the view.
    Limit x = plot->getXLimit();
    x.pMin = x.pStart = (frequencyView ? freqStart : timeStart)->get();
    x.pMax = x.pEnd = (frequencyView ? freqStop : timeStop)->get();
    x.label = frequencyView ? "Frequency" : "Time";
    x.symbol = frequencyView ? "f" : "t";
    x.unit = frequencyView ? "Hz" : "s";
    x.unitScale = 1.0;
    xUnit->setIfChanged(x.unit);
    plot->getXLimit().copySettings(x);
    // Only the pair of range fields that belongs to the view stays visible.
    freqStart->setHiddenUI(!frequencyView);
    freqStop->setHiddenUI(!frequencyView);
    timeStart->setHiddenUI(frequencyView);
    timeStop->setHiddenUI(frequencyView);
}

// Without advanced mode the display range keeps its values and merely becomes read-only.
void PidAdvisorTab::onChangeAdvancedMode(const std::string& /*path*/) {
    const bool automatic = !advancedMode->get();
    for (const auto& range : {freqStart, freqStop, timeStart, timeStop}) {
        range->setReadOnlyUI(automatic);
    }
    // Input and output go back to 1, the default they were bound with, so that no earlier choice
    // stays in force while the user cannot edit it.
    if (automatic) {
        tfInput->setIfChanged(1);
        tfOutput->setIfChanged(1);
    }
    tfInput->setReadOnlyUI(automatic);
    tfOutput->setReadOnlyUI(automatic);
}

void PidAdvisorTab::onChangeBode(const std::string& /*path*/) {
    if (!plot) {
        return;
    }
    // The axis settings stay as they are; only the plot's children have new data to show.
    for (const auto& child : plot->getChildren()) {
        child->markChanged();
    }
}

// This function and those below use the plot without a check, so startAdvisorWithPlot must have
// run before them.
void PidAdvisorTab::panPlot(int32_t pixels) {
    plot->panX(pixels);
}

void PidAdvisorTab::zoomRectPlot(int32_t start, int32_t span) {
    plot->zoomRectX(start, span);
}

void PidAdvisorTab::onPlotDoubleClick() {
    plot->getXLimit().setAutoScaling(scalingFull);
    plot->setScalingY(scalingAuto);
}

void PidAdvisorTab::downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) {
    writeSaveDataHeader(getFigureName(), getId(), instrument_.device, out, fileType, fileName,
                        boost::posix_time::second_clock::local_time());
    plot->writeExportHeader(out);
}

void PidAdvisorTab::downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) {
    exportFigureSvg(*plot, nullptr, getFigureName(), page(), out, fileType, fileName);
}

void PidAdvisorTab::save(boost::property_tree::ptree& tree) {
    tree.put("pidTc", tcMode->get());
    plot->save(tree.put_child("plot", {}));
}

void PidAdvisorTab::load(const boost::property_tree::ptree& tree, int32_t version) {
    // Settings without a "pidTc" entry keep the form of the moment.
    tcMode->set(tree.get<bool>("pidTc", tcMode->get()));
    const auto saved = tree.get_child_optional("plot");
    // Without a saved plot an empty tree is loaded, so the plot's own load runs in both cases.
    plot->load(saved ? *saved : boost::property_tree::ptree(), version);
    // The plot's own settings do not name the shown response.
    onChangeShownSignal("");
}

}  // namespace kelvor::detail
