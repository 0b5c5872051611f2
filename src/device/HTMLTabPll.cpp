/*
 * Connects the page controls of one phase-locked loop to the instrument's nodes and to an advisor
 * module that models the loop's response. init() binds parameters to paths built by path(); from
 * then on control runs through their change handlers, which mostly write other parameters with
 * setIfChanged, so that an echoed value ends the chain. Time constant, order and bandwidth are
 * kept consistent this way, while the gains cross between instrument and advisor only when a
 * button is pressed. Both response plots read the same module node and are made near the end of
 * init(), so several handlers test for them first.
 */
#include "device/HTMLTabPll.hpp"

#include "base/Logging.hpp"
#include "base/DownloadBody.hpp"
#include "figure/SVGPlotBode.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "module/DAQBwTc.hpp"
#include "plot/SVGCursor.hpp"
#include "plot/SVGPlotBase.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace kelvor::detail {

namespace {

// The index follows the id directly: id "pll1" with index 1 gives "/module/pll11/pllAdvisor".
// init() and the destructor must build the same text, or the module that was created is not the
// one released.
constexpr const char* kAdvisorPath = "/module/$tab$$pll$/pllAdvisor";
// The status word's lock bit of PLL 0; PLL n uses the next bits.
constexpr int64_t kFirstLockBit = 20;
// Margins of the plot pair and the room of the page's controls beside it.
constexpr int32_t kPairMargins = 65;
constexpr int32_t kControlsWidth = 485;
constexpr int32_t kPhaseAxisRows = 55;

// Works in both directions, because time constant and 3 dB bandwidth are inversely proportional
// for a given filter order: either one goes in and the other comes out. onChangeTimeConstant and
// onChangeBandwidth both depend on this.
double convert(int64_t order, double value) {
    return DemodulatorFilter(order).convertTcBw3dB(value);
}

}  // namespace

// Only the bandwidth and the bode proxy are made here; the other parameters, the advisor and the
// plots stay null until init() creates them.
HTMLTabPll::HTMLTabPll(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                       const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureBase("Bode", elementId, format, parentElementId, pageServices, instrument),
      bandwidth(std::make_shared<LocalParameterDouble>(pageServices, 1000.0, true)),
      bodeProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

HTMLTabPll::~HTMLTabPll() {
    // Null when init() never ran or gave up on an invalid index; then there is no module to stop
    // or release.
    if (!advisor) {
        return;
    }
    advisor->stop();
    // A page rebuilt in this session makes the advisor again under the same path.
    if (const auto modules = page().paths.moduleDirectory()) {
        modules->releaseModuleRun(path(kAdvisorPath));
    }
}

// Fills the placeholders for tab id, device serial and loop index. An id without a valid index
// (negative) counts as loop 0 here, so the text is always well formed; init() makes its own check
// and does not rely on this. For id "pll1" with index 1, "/local/$tab$/$pll$/" becomes
// "/local/pll1/1/".
std::string HTMLTabPll::path(const std::string& text) {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", instrument_.device.getSerial());
    setReplaceParam(placeholders, "pll", std::to_string(std::max(index.of(getId()), 0)));
    return replaceParams(placeholders, text);
}

void HTMLTabPll::init() {
    HTMLFigureBase::init();
    // Without an index no node path would name the right loop, so nothing is bound. The tab then
    // stays without parameters, advisor and plots.
    if (index.of(getId()) < 0) {
        QO_LOG(logging::error) << "HTMLTabPll - no valid index found on initialization.";
        return;
    }
    const std::string pair = path("/local/$tab$/$pll$/");
    createLocalParameter(zoomInX, pair + "zoominx", int64_t{0}, &HTMLTabPll::onChangeZoomInX);
    createLocalParameter(homeX, pair + "homex", int64_t{0}, &HTMLTabPll::onChangeHomeX);
    createLocalParameter(zoomOutX, pair + "zoomoutx", int64_t{0}, &HTMLTabPll::onChangeZoomOutX);
    createLocalParameter(scalingX, pair + "scalingx", int64_t{scalingFull}, &HTMLTabPll::onChangeScalingX);
    createLocalParameter(mappingX, pair + "mappingx", int64_t{mappingLog}, &HTMLTabPll::onChangeMappingX);
    createLocalParameter(cursorModeX, pair + "cursormodex", int64_t{1}, &HTMLTabPll::onChangeCursorModeX);
    createLocalParameter(statusFlags, path("/$device$/status/flags/binary"), int64_t{0},
                         &HTMLTabPll::onChangeStatusFlags);
    const std::string module = path(kAdvisorPath);
    // Created ahead of the parameters that live below its path, but started only after they are
    // bound.
    advisor = page().paths.moduleDirectory()->createModuleRun(module);

    createLocalParameter(manualCoeff, path("/local/$tab$/$pll$/manualcoeff"), false, &HTMLTabPll::updateReadOnly);
    // Muted since construction: until the instrument's time constant came in, its default would write one.
    addLocalParameter(bandwidth, path("/local/$tab$/$pll$/bwtc"), &HTMLTabPll::onChangeBandwidth);
    createLocalParameter(qBwLabel, path("/local/$tab$/$pll$/qbwlabel"), std::string());
    createLocalParameter(locked, path("/local/$tab$/$pll$/locked"), false);
    createLocalParameter(toAdvisor, path("/local/$tab$/$pll$/toadvisor"), false, &HTMLTabPll::onChangeToAdvisor);
    createLocalParameter(toDevice, path("/local/$tab$/$pll$/todevice"), false, &HTMLTabPll::onChangeToDevice);
    createLocalParameter(zero, path("/local/$tab$/$pll$/zero"), false, &HTMLTabPll::onChangeZero);
    const std::string node = path("/$device$/plls/$pll$");
    createLocalParameter(enable, node + "/enable", false);
    createLocalParameter(rate, node + "/rate", 1000.0);
    createLocalParameter(center, node + "/center", 200000.0);
    createLocalParameter(limitUpper, node + "/limitupper", 2000.0);
    createLocalParameter(limitLower, node + "/limitlower", -2000.0);
    createLocalParameter(p, node + "/p", -4.0);
    createLocalParameter(i, node + "/i", 0.0);
    createLocalParameter(d, node + "/d", 0.0);
    createLocalParameter(dLimitTc, node + "/dlimittimeconstant", 0.0);
    createLocalParameter(demodSelect, node + "/demodselect", int64_t{0});
    createLocalParameter(oscSelect, node + "/oscselect", int64_t{0});
    createLocalParameter(order, node + "/order", int64_t{1}, &HTMLTabPll::onChangeOrder);
    createLocalParameter(timeConstant, node + "/timeconstant", 1e-6, &HTMLTabPll::onChangeTimeConstant);
    createLocalParameter(autoBw, node + "/autobw", true, &HTMLTabPll::updateReadOnly);
    createLocalParameter(lowBw, node + "/lowbw", false);
    createLocalParameter(autoCoeff, node + "/autocoeff", false, &HTMLTabPll::updateReadOnly);
    createLocalParameter(setpoint, node + "/setpoint", 10000000.0);
    // The shift is read from the "pids" branch under the same index, not from "plls" like its
    // neighbours. onChangeZero adds it to the center frequency.
    createLocalParameter(shift, path("/$device$/pids/$pll$/shift"), 0.0);
    createLocalParameter(advP, module + "/p", -1.0);
    createLocalParameter(advI, module + "/i", 0.0);
    createLocalParameter(advD, module + "/d", 0.0);
    createLocalParameter(advTargetBw, module + "/targetbw", 1000.0);
    createLocalParameter(advDemodBw, module + "/demodbw", 1000.0);
    createLocalParameter(advCenter, module + "/center", 10000000.0);
    createLocalParameter(advQ, module + "/q", 1000.0);
    createLocalParameter(advOrder, module + "/order", int64_t{4});
    createLocalParameter(advRate, module + "/rate", 0.0);
    createLocalParameter(advPllBw, module + "/pllbw", 0.0);
    createLocalParameter(advPm, module + "/pm", 0.0);
    createLocalParameter(advPmFreq, module + "/pmfreq", 0.0);
    createLocalParameter(advStable, module + "/stable", false);
    createLocalParameter(advCalculate, module + "/calculate", int64_t{0});
    createLocalParameter(advTargetFail, module + "/targetfail", false);
    createLocalParameter(advMode, module + "/mode", int64_t{0}, &HTMLTabPll::onChangeAdvisorMode);
    // The callback is set before the proxy starts to follow the node, so no change can arrive
    // without a receiver. The plots do not exist yet at this point, which is why onChangeBode
    // skips null ones.
    bodeProxy->setCallback(detail::bindMember(*this, &HTMLTabPll::onChangeBode));
    bodeProxy->follow(module + "/bode", true);

    // Only a stopped run is started, while execute() is called either way. Both come after the
    // bindings above, so the first results find their parameters attached.
    if (advisor->stopped()) {
        advisor->start();
    }
    advisor->execute();

    gainPlot = std::make_shared<impl::SVGPlotBode>(path("$tab$pamp$pll$"), *this, page(), instrument_, *advisor,
                                                   impl::SVGPlotBode::amplitude);
    // Both plots get the same key, the id and index that also name the "/local" button parameters
    // above, so that they share one set of x controls.
    gainPlot->shareXControlsWith(path("$tab$/$pll$"));
    gainPlot->init();
    phasePlot = std::make_shared<impl::SVGPlotBode>(path("$tab$pphase$pll$"), *this, page(), instrument_, *advisor,
                                                    impl::SVGPlotBode::phase);
    phasePlot->shareXControlsWith(path("$tab$/$pll$"));
    phasePlot->init();
    addChild(gainPlot);
    addChild(phasePlot);
    setPlotSignals();
    // Applies the locks once for the starting values, since the handler otherwise runs only when
    // one of its three switches changes.
    updateReadOnly("");
}

// Points the gain plot at the magnitude "R" and the phase plot at "Theta" of the same bode node.
// load() calls this again after the plots took their saved state, so that they show this tab's own
// advisor whatever the saved tree held.
void HTMLTabPll::setPlotSignals() {
    const std::string bode = path(kAdvisorPath) + "/bode";
    for (const auto& [bodePlot, signal] : {std::pair{gainPlot, "R"}, std::pair{phasePlot, "Theta"}}) {
        setPlot(bodePlot);
        bodePlot->setSignals({PlotSignal(PathSignalPair(bode, signal), true)});
    }
}

void HTMLTabPll::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabPll. This is usually not needed.";
    markChanged();
}

void HTMLTabPll::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    if (!gainPlot) {
        return;
    }
    // Splits the height left after the margins evenly, but not below the minimum height; the phase
    // plot then gets 55 rows more. A tab of 1285 by 865 gives h = (865 - 65) / 2 = 400, provided
    // the minimum is not larger: the plots become 800 by 400 and 800 by 455.
    const int32_t h = std::max((height - kPairMargins) / 2, getMinHeight());
    gainPlot->resize(width - kControlsWidth, h);
    phasePlot->resize(width - kControlsWidth, h + kPhaseAxisRows);
}

void HTMLTabPll::onChangeStatusFlags(const std::string& /*path*/) {
    // Loop 0 reads bit 20 and loop 1 bit 21, so flags of 0x200000 light the lamp of loop 1 only.
    // init() has ruled out a negative index; one above 43 would shift by 64 or more, which is
    // undefined.
    const auto bit = static_cast<uint64_t>(kFirstLockBit + index.of(getId()));
    locked->setIfChanged(((static_cast<uint64_t>(statusFlags->get()) >> bit) & 1U) != 0);
}

void HTMLTabPll::onChangeOrder(const std::string& /*path*/) {
    // The order reaches the advisor as soon as it changes, unlike the gains, rate and demodulator
    // bandwidth, which wait for the "to advisor" button.
    advOrder->setIfChanged(order->get());
    // The time constant is what the instrument keeps, so a new order changes the bandwidth shown.
    // That change may run onChangeBandwidth, which converts back to the same time constant;
    // setIfChanged ends the round trip there.
    bandwidth->setIfChanged(convert(order->get(), timeConstant->get()));
}

void HTMLTabPll::onChangeTimeConstant(const std::string& /*path*/) {
    bandwidth->setIfChanged(convert(order->get(), timeConstant->get()));
}

// The way back from the page: a bandwidth typed by the user is stored as the time constant of the
// current order.
void HTMLTabPll::onChangeBandwidth(const std::string& /*path*/) {
    timeConstant->setIfChanged(convert(order->get(), bandwidth->get()));
}

void HTMLTabPll::onChangeToAdvisor(const std::string& /*path*/) {
    // The reset to false at the end of this handler is itself a change and can call it again; this
    // test ends that second call.
    if (!toAdvisor->get()) {
        return;
    }
    advRate->set(rate->get());
    advP->set(p->get());
    advI->set(i->get());
    advD->set(d->get());
    // The advisor takes a bandwidth where the instrument holds a time constant, so this value is
    // converted and not copied.
    advDemodBw->set(convert(order->get(), timeConstant->get()));
    advOrder->set(order->get());
    toAdvisor->set(false);
}

void HTMLTabPll::onChangeToDevice(const std::string& /*path*/) {
    if (!toDevice->get()) {
        return;
    }
    // The automatic modes go off before any value is written, so that the instrument does not
    // replace the advised values with its own.
    autoCoeff->setIfChanged(false);
    autoBw->setIfChanged(false);
    lowBw->setIfChanged(false);
    rate->set(advRate->get());
    p->set(advP->get());
    i->set(advI->get());
    d->set(advD->get());
    // The time constant of the advised bandwidth at the advised order, then the order: the instrument ends up
    // with the filter the advisor modelled.
    const double advisedTimeConstant = convert(advOrder->get(), advDemodBw->get());
    // Writing the order can make onChangeOrder show a bandwidth that still belongs to the old time
    // constant. The time constant written after it brings the display to the advised bandwidth.
    order->set(advOrder->get());
    timeConstant->set(advisedTimeConstant);
    toDevice->set(false);
}

void HTMLTabPll::onChangeZero(const std::string& /*path*/) {
    if (!zero->get()) {
        return;
    }
    // Moves the center by the present shift: a center of 200000 with a shift of 15 becomes 200015.
    // The sum is formed once per press, because the reset below comes back with false and returns
    // above.
    center->set(center->get() + shift->get());
    // A push button: the next press acts again.
    zero->set(false);
}

// The same page field means a bandwidth in mode 0 and a Q in mode 1, so its label follows the
// mode. Any other mode leaves the label as it was.
void HTMLTabPll::onChangeAdvisorMode(const std::string& /*path*/) {
    if (advMode->get() == 0) {
        qBwLabel->setIfChanged("Bandwidth (Hz)");
    } else if (advMode->get() == 1) {
        qBwLabel->setIfChanged("Q");
    }
}

// New response data has to be drawn again although no plot setting changed, so the children of
// both plots are marked. The plots are null when the node changes before init() has made them.
void HTMLTabPll::onChangeBode(const std::string& /*path*/) {
    for (const auto& bodePlot : {gainPlot, phasePlot}) {
        if (!bodePlot) {
            continue;
        }
        for (const auto& child : bodePlot->getChildren()) {
            child->markChanged();
        }
    }
}

// Derives the locks from three switches. Instrument gains and rate are open only in manual mode
// without automatic coefficients, while the advisor's fields need manual mode alone. Bandwidth and
// limits are closed when both automatic modes are on; the bandwidth needs manual mode as well, the
// limits do not. With all three switches on, for example, the advisor's fields can be edited but
// gains, bandwidth and limits cannot. The locks concern the page: onChangeToDevice still writes
// these parameters from code.
void HTMLTabPll::updateReadOnly(const std::string& /*path*/) {
    const bool manual = manualCoeff->get();
    const bool autoBandwidth = autoBw->get();
    const bool automatic = autoCoeff->get();
    for (const auto& parameter : {p, i, d, dLimitTc, rate}) {
        parameter->setReadOnlyUI(!manual || automatic);
    }
    for (const auto& parameter : {advP, advI, advD, advRate, advDemodBw}) {
        parameter->setReadOnlyUI(!manual);
    }
    order->setReadOnlyUI(!manual);
    advOrder->setReadOnlyUI(!manual);
    bandwidth->setReadOnlyUI(!manual || (autoBandwidth && automatic));
    limitUpper->setReadOnlyUI(autoBandwidth && automatic);
    limitLower->setReadOnlyUI(autoBandwidth && automatic);
}

template <class Apply>
void HTMLTabPll::onXButton(int64_t value, const Apply& apply) {
    // A button value of 0 is no press, and before init() has made the plots there is nothing to
    // move.
    if (value == 0 || !gainPlot) {
        return;
    }
    for (const auto& bodePlot : {gainPlot, phasePlot}) {
        // Each plot has its own x limit, so the same step is applied to both to keep the pair
        // aligned. Both go to manual scaling, as the range is now the user's choice, and the
        // shared parameter follows so that the page shows that mode.
        apply(bodePlot->getXLimit());
        bodePlot->setScalingX(scalingManual);
    }
    scalingX->setIfChanged(scalingManual);
}

void HTMLTabPll::onChangeZoomInX(const std::string& /*path*/) {
    // Factors above 1 narrow the range and factors below 1 widen it; zooming out uses 0.5, the
    // reciprocal of this step.
    onXButton(zoomInX->get(), [](Limit& x) { x.zoom(2.0); });
}

void HTMLTabPll::onChangeHomeX(const std::string& /*path*/) {
    onXButton(homeX->get(), [](Limit& x) { x.home(); });
}

void HTMLTabPll::onChangeZoomOutX(const std::string& /*path*/) {
    onXButton(zoomOutX->get(), [](Limit& x) { x.zoom(0.5); });
}

void HTMLTabPll::onChangeScalingX(const std::string& /*path*/) {
    const int64_t mode = scalingX->get();
    // The mode comes from a page parameter, so values outside the known range are dropped before
    // the cast and never reach the plots.
    if (!gainPlot || mode < scalingFull || mode > scalingAuto) {
        return;
    }
    for (const auto& bodePlot : {gainPlot, phasePlot}) {
        bodePlot->setScalingX(static_cast<int32_t>(mode));
    }
}

void HTMLTabPll::onChangeMappingX(const std::string& /*path*/) {
    if (!gainPlot) {
        return;
    }
    for (const auto& bodePlot : {gainPlot, phasePlot}) {
        bodePlot->setMappingX(static_cast<int32_t>(mappingX->get()));
    }
}

void HTMLTabPll::onChangeCursorModeX(const std::string& /*path*/) {
    if (!gainPlot) {
        return;
    }
    for (const auto& bodePlot : {gainPlot, phasePlot}) {
        // Each plot has two vertical cursor pairs, and the mode goes to all four. They are marked
        // changed one by one so that each is drawn again.
        for (int pair = 0; pair < 2; ++pair) {
            bodePlot->getVCursor(pair).setMode(static_cast<int32_t>(cursorModeX->get()));
            bodePlot->getVCursor(pair).markChanged();
        }
    }
}

// The mouse gestures move both plots by the same amount, as the x buttons do, and leave the shared
// scaling mode at manual.
void HTMLTabPll::zoomPlot(double steps, double position) {
    gainPlot->zoomX(steps, position);
    phasePlot->zoomX(steps, position);
    scalingX->setIfChanged(scalingManual);
}

void HTMLTabPll::panPlot(int32_t pixels) {
    gainPlot->panX(pixels);
    phasePlot->panX(pixels);
    scalingX->setIfChanged(scalingManual);
}

void HTMLTabPll::zoomRectPlot(int32_t start, int32_t span) {
    gainPlot->zoomRectX(start, span);
    phasePlot->zoomRectX(start, span);
    scalingX->setIfChanged(scalingManual);
}

// Returns the pair to its default view: the full x range, with y fitted automatically. The shared
// parameter is set last, when both plots already have the mode it announces.
void HTMLTabPll::onPlotDoubleClick() {
    for (const auto& bodePlot : {gainPlot, phasePlot}) {
        bodePlot->setScalingX(scalingFull);
        bodePlot->setScalingY(scalingAuto);
    }
    scalingX->setIfChanged(scalingFull);
}

void HTMLTabPll::downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) {
    writeSaveDataHeader("Bode", getId(), instrument_.device, out, fileType, fileName,
                        boost::posix_time::second_clock::local_time());
    gainPlot->writeExportHeader(out);
    phasePlot->writeExportHeader(out);
}

void HTMLTabPll::downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) {
    exportFigureSvg(*gainPlot, phasePlot.get(), "Bode", page(), out, fileType, fileName);
}

// The manual mode is stored under the key "advancedMode"; load() must read the same key.
void HTMLTabPll::save(boost::property_tree::ptree& tree) {
    HTMLFigureBase::save(tree);
    tree.put("advancedMode", manualCoeff->get());
    gainPlot->save(tree.put_child("gainPlot", {}));
    phasePlot->save(tree.put_child("phasePlot", {}));
}

void HTMLTabPll::load(const boost::property_tree::ptree& tree, int32_t version) {
    // A tree without the key keeps the present mode, and a missing plot branch below leaves that
    // plot as it is, so a partial tree can be loaded.
    manualCoeff->set(tree.get<bool>("advancedMode", manualCoeff->get()));
    if (const auto gain = tree.get_child_optional("gainPlot")) {
        gainPlot->load(*gain, version);
    }
    if (const auto phase = tree.get_child_optional("phasePlot")) {
        phasePlot->load(*phase, version);
    }
    setPlotSignals();
}

}  // namespace kelvor::detail
