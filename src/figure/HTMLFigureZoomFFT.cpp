/*
 * Runs a zoom FFT over the selected demodulators and draws the spectra in one plot. Page controls
 * and instrument nodes are mirrored in session parameters whose callbacks do the work: a change of
 * demodulator, mode, power or density rebuilds the plot's signals and restarts averaging, and new
 * module data marks the waves for redrawing. The comma-separated demodulator text is the shared
 * selection: its first entry ties the span to that demodulator's rate, and a run subscribes to
 * every entry. Parameters must exist before a method reads them, so init creates them all before
 * its first refresh.
 */
#include "figure/HTMLFigureZoomFFT.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/SVGPlotZoomFFT.hpp"
#include "figure/ZoomFFTRate.hpp"
#include "figure/ZoomFFTSignal.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/HTMLElementClasses.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <mutex>
#include <vector>

namespace kelvor::impl {
namespace {

constexpr const char* kModulePath = "/module/$tab$/zoomFFT";
// The module's path followed by the path of the demodulator's own sample node. For device dev1 and
// demodulator 0, start subscribes to /dev1/demods/0/sample and the spectrum is read below the
// module at dev1/demods/0/sample.
constexpr const char* kResultPath = "/module/$tab$/zoomFFT/$device$/demods/$demod$/sample";

}  // namespace

// The elementId is moved into the base, so the plot takes its id from getId(), which is valid here
// because the base is constructed before the members.
HTMLFigureZoomFFT::HTMLFigureZoomFFT(std::string elementId, std::string format, std::string parentElementId,
                                     const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureModuleRun("ZoomFFT", kModulePath, std::move(elementId), std::move(format),
                          std::move(parentElementId), pageServices, instrument),
      plot(std::make_shared<SVGPlotZoomFFT>(getId() + "p0", getId(), this, pageServices, instrument)),
      dataProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

// Fills in only the tab and the device. Texts with a demodulator placeholder need their own map,
// as in init and updateSignals.
std::string HTMLFigureZoomFFT::path(const std::string& text) const {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", deviceSerial());
    return replaceParams(placeholders, text);
}

void HTMLFigureZoomFFT::init() {
    HTMLFigureBase::init();
    plot->init();
    setPlot(plot);
    addChild(plot);
    const std::string& m = modulePath;
    createLocalParameter(bit, m + "/bit", int64_t{10});
    createLocalParameter(mode, m + "/mode", int64_t{0}, &HTMLFigureZoomFFT::onChangeMode);
    createLocalParameter(overlap, m + "/overlap", 0.0);
    createLocalParameter(window, m + "/window", int64_t{1});
    createLocalParameter(absolute, m + "/absolute", false, &HTMLFigureZoomFFT::onChangeAbsolute);
    createLocalParameter(compensation, path("/local/$tab$/compensation"), false,
                         &HTMLFigureZoomFFT::onChangeCompensation);
    bindRunControls("zoomfft");
    createLocalParameter(demodulator, path("/local/$tab$/demodulator"), std::string("0"),
                         &HTMLFigureZoomFFT::onChangeDemodulator);
    createLocalParameter(center, path("/local/$tab$/center"), 0.0);

    // The callback is set before the first path is followed, so no result can arrive without a
    // receiver.
    dataProxy->setCallback(detail::bindMember(*this, &HTMLFigureZoomFFT::onChangeData));
    const std::size_t demods = instrument_.device.featureCount(Feature_enum::demods);
    // Results of every demodulator are followed, not just the selected ones, so a new selection
    // needs no new binding here. One entry is appended to each of the three lists per pass: index
    // d in all of them is demodulator d, which the range check in firstDemodulator relies on.
    for (std::size_t d = 0; d < demods; ++d) {
        ReplaceParamMap placeholders("tab", getId());
        setReplaceParam(placeholders, "device", deviceSerial());
        setReplaceParam(placeholders, "demod", d);
        dataProxy->follow(replaceParams(placeholders, kResultPath), true);
        const std::string demodPath = "/" + deviceSerial() + "/demods/" + std::to_string(d);
        appendLocalParameter(rateParams, demodPath + "/rate", 100.0, &HTMLFigureZoomFFT::onChangeDemodRate);
        appendLocalParameter(timeConstantParams, demodPath + "/timeconstant", 1e-6);
        appendLocalParameter(orderParams, demodPath + "/order", int64_t{1});
    }

    createLocalParameter(filterWeight, path("/local/$tab$/filterweight"), int64_t{10},
                         &HTMLFigureZoomFFT::onChangeFilterWeight);
    createLocalParameter(avgFilter, path("/local/$tab$/avgfilter"), int64_t{0}, &HTMLFigureZoomFFT::onChangeAvgFilter);
    // Shares the weight's callback, which reads both the weight and this flag, so a change of
    // either hands the plot the pair.
    createLocalParameter(avgFilterReset, path("/local/$tab$/avgfilterreset"), false,
                         &HTMLFigureZoomFFT::onChangeFilterWeight);
    createLocalParameter(rateAuto, path("/local/$tab$/rateauto"), false, &HTMLFigureZoomFFT::onChangeRateAuto);
    createLocalParameter(span, path("/local/$tab$/span"), 100.0, &HTMLFigureZoomFFT::onChangeSpan);
    createLocalParameter(vert0, plot->getPath() + "/vert/0", 0.0);
    createLocalParameter(vert1, plot->getPath() + "/vert/1", 0.0);
    createLocalParameter(spectralDensity, path("/local/$tab$/spectraldensity"), false,
                         &HTMLFigureZoomFFT::onChangeSpectralDensity);
    createLocalParameter(power, path("/local/$tab$/power"), false, &HTMLFigureZoomFFT::onChangePower);

    // Needs the demodulator text, the rate list and the span, and updateSignals below needs mode,
    // power, density and filter weight; both calls therefore stay behind the creation of the
    // parameters.
    showFirstDemodulatorsRate();

    attachModuleToDevice();
    updateSignals();
}

void HTMLFigureZoomFFT::onChildrenConstructed() {
    plotMath = detail::attachPlotMathOf(*this);
}

// The entries of the selection in the order typed, without empty ones. Compressing joins
// neighbouring commas, but a comma at either end still leaves an empty piece: "0,,2," splits into
// "0", "2" and "", and the erase leaves "0" and "2". The entries are not checked to be numbers or
// existing demodulators.
std::vector<std::string> HTMLFigureZoomFFT::demodulators() const {
    std::vector<std::string> pieces;
    const std::string& text = demodulator->get();
    if (!text.empty()) {
        boost::split(pieces, text, boost::is_any_of(","), boost::token_compress_on);
    }
    std::erase(pieces, std::string());
    return pieces;
}

// The result path stays the same for a demodulator whatever is shown; power, density and mode only
// select the signal name below it. Averaging restarts because the new list may show another
// quantity.
void HTMLFigureZoomFFT::updateSignals() {
    const ZoomFFTSignal shown{power->get(), spectralDensity->get(), mode->get()};
    std::vector<PlotSignal> list;
    for (const std::string& entry : demodulators()) {
        ReplaceParamMap placeholders("tab", getId());
        setReplaceParam(placeholders, "device", deviceSerial());
        setReplaceParam(placeholders, "demod", entry);
        list.emplace_back(PathSignalPair(replaceParams(placeholders, kResultPath), shown.name()));
    }
    plot->setSignals(std::move(list));
    restartAveraging();
}

void HTMLFigureZoomFFT::restartAveraging() {
    plot->setAveraging(filterWeight->get(), true);
}

// Compensation is open to modes 0 and 1, absolute frequency to mode 0 alone. A setting the new
// mode does not offer is switched off as well as locked, so it cannot stay on where the user can't
// reach it.
void HTMLFigureZoomFFT::onChangeMode(const std::string& /*path*/) {
    const int64_t current = mode->get();
    if (current < 2) {
        compensation->setReadOnlyUI(false);
        power->setReadOnlyUI(false);
    } else {
        compensation->setIfChanged(false);
        compensation->setReadOnlyUI(true);
    }
    absolute->setReadOnlyUI(current != 0);
    if (current != 0) {
        absolute->setIfChanged(false);
    }
    updateSignals();
}

// The lock set by onChangeMode acts on the control; this check also turns back a value that
// arrives another way, such as from loaded settings.
void HTMLFigureZoomFFT::onChangeCompensation(const std::string& /*path*/) {
    if (mode->get() > 1) {
        compensation->setIfChanged(false);
    }
    restartAveraging();
}

void HTMLFigureZoomFFT::onChangeAbsolute(const std::string& /*path*/) {
    Limit& x = plot->getXLimit();
    if (x.autoScaling != scalingFull) {
        x.setAutoScaling(scalingFull);
    }
    // The two vert positions move with the axis between offset and absolute frequency. With a
    // center of 1000, a position of 50 becomes 1050 when absolute is switched on and 50 again when
    // it is switched off.
    const double shift = absolute->get() ? center->get() : -center->get();
    vert0->set(vert0->get() + shift);
    vert1->set(vert1->get() + shift);
}

void HTMLFigureZoomFFT::onChangePower(const std::string& /*path*/) {
    // The flag is changed on a copy and handed back through copySettings, before updateSignals
    // picks the signal name for the same power setting.
    Limit y = plot->getYLimit();
    y.powerCalculation = power->get();
    plot->getYLimit().copySettings(y);
    updateSignals();
}

void HTMLFigureZoomFFT::onChangeSpectralDensity(const std::string& /*path*/) {
    updateSignals();
}

void HTMLFigureZoomFFT::onChangeAvgFilter(const std::string& /*path*/) {
    switch (avgFilter->get()) {
        case 0:
            // Must be read before the next line overwrites the weight with 1. A weight of 25 is
            // kept here, shown as 1 while averaging is off, and put back by case 1.
            userDefinedFilterWeight = filterWeight->get();
            filterWeight->set(1);
            filterWeight->setReadOnlyUI(true);
            avgFilterReset->setReadOnlyUI(true);
            break;
        case 1:
            filterWeight->setReadOnlyUI(false);
            filterWeight->set(userDefinedFilterWeight);
            avgFilterReset->setReadOnlyUI(false);
            break;
        default:
            QO_LOG(logging::warning) << "Illegal averaging filter selection.";
            break;
    }
}

void HTMLFigureZoomFFT::onChangeFilterWeight(const std::string& /*path*/) {
    plot->setAveraging(filterWeight->get(), avgFilterReset->get());
}

// The index of the first selected demodulator, or none for an empty selection. Text that is not a
// number makes lexical_cast throw, and an index beyond the instrument's demodulators throws here,
// so a returned index fits the rate, time constant and order lists alike.
std::optional<std::size_t> HTMLFigureZoomFFT::firstDemodulator() const {
    const std::vector<std::string> entries = demodulators();
    if (entries.empty()) {
        return std::nullopt;
    }
    const auto first = boost::lexical_cast<std::size_t>(entries.front());
    if (first >= rateParams.size()) {
        BOOST_THROW_EXCEPTION(QOAPIException("No demodulator " + entries.front() + " on this instrument."));
    }
    return first;
}

// Works as a push button: the flag is cleared once the rate is set, and the callback of that
// clearing ends at the first check. The span follows through onChangeDemodRate.
void HTMLFigureZoomFFT::onChangeRateAuto(const std::string& /*path*/) {
    if (!rateAuto->get()) {
        return;
    }
    const std::optional<std::size_t> demodIndex = firstDemodulator();
    if (!demodIndex) {
        return;
    }
    const double automatic =
        automaticDemodRate(orderParams.at(*demodIndex)->get(), timeConstantParams.at(*demodIndex)->get(),
                           instrument_.device.isFamily(device_family::rq));
    rateParams.at(*demodIndex)->set(automatic);
    rateAuto->set(false);
}

void HTMLFigureZoomFFT::onChangeSpan(const std::string& /*path*/) {
    const std::optional<std::size_t> demodIndex = firstDemodulator();
    // The span showing the instrument's rate is no request: a rate set elsewhere stays as it is.
    if (!demodIndex || span->get() == rateParams[*demodIndex]->get()) {
        return;
    }
    // A rate beyond the family's limits shows corrected; the instrument gets the corrected one.
    const double allowed = clampedDemodRate(span->get(), instrument_.device.isFamily(device_family::rq));
    // Correcting the span can call this method again; that ends at the check above once the rate
    // holds the same value.
    span->setIfChanged(allowed);
    rateParams[*demodIndex]->set(allowed);
}

void HTMLFigureZoomFFT::onChangeDemodRate(const std::string& /*path*/) {
    showFirstDemodulatorsRate();
}

// The counterpart of onChangeSpan. Unlike firstDemodulator it never throws for a bad selection,
// since it also runs on rate changes and during init.
void HTMLFigureZoomFFT::showFirstDemodulatorsRate() {
    const std::vector<std::string> entries = demodulators();
    std::size_t first = 0;
    // A selection that names no demodulator leaves the span as it stands; its own callback says why.
    if (!entries.empty() && boost::conversion::try_lexical_convert(entries.front(), first) &&
        first < rateParams.size()) {
        span->setIfChanged(rateParams[first]->get());
    }
}

void HTMLFigureZoomFFT::onChangeDemodulator(const std::string& /*path*/) {
    updateSignals();
    showFirstDemodulatorsRate();
    // Subscriptions are made in start, so a run in progress has to be restarted to record the new
    // selection.
    if (!module->finished()) {
        stop();
        start();
    } else {
        stop();
    }
}

// An unfinished module is only logged, and the start goes on. The subscriptions come before the
// base's start, so the run begins with the selected demodulators.
void HTMLFigureZoomFFT::start() {
    if (!module->finished()) {
        QO_LOG(logging::warning) << "Attention: Zoom FFT was not yet finished.";
    }
    for (const std::string& entry : demodulators()) {
        module->subscribe("/" + deviceSerial() + "/demods/" + entry + "/sample");
    }
    markChanged();
    HTMLFigureModuleRun::start();
}

void HTMLFigureZoomFFT::onChangeData(const std::string& /*path*/) {
    for (const auto& wave : plot->getWaves()) {
        wave->markChanged();
    }
    followModuleProgress();
}

void HTMLFigureZoomFFT::save(boost::property_tree::ptree& tree) {
    HTMLFigureBase::save(tree);
    tree.put("numlines", bit->get());
    tree.put("mode", mode->get());
    tree.put("overlap", overlap->get());
    tree.put("window", window->get());
    tree.put("filter", avgFilter->get());
    // With averaging off the weight parameter reads 1, so the kept weight is saved instead: a
    // chosen 25 is written as 25, not 1.
    const int64_t weight = avgFilter->get() == 1 ? filterWeight->get() : userDefinedFilterWeight;
    tree.put("userdefinedfilterweight", weight);
    tree.put("filterweight", weight);
    tree.put("compensation", compensation->get());
    tree.put("absolutefreq", absolute->get());
    tree.put("demodulator", demodulator->get());
    tree.put("power", power->get());
    tree.put("spectralDensity", spectralDensity->get());
    boost::property_tree::ptree plotTree;
    plot->save(plotTree);
    tree.put_child("plot", plotTree);
    if (plotMath) {
        plotMath->save(tree);
    }
}

// A missing key keeps the current value. Mode is set before compensation and absolute, whose use
// depends on it. As save writes the same number under both weight keys, an averaging-off callback
// running after the load finds the user's weight in filterWeight and keeps that.
void HTMLFigureZoomFFT::load(const boost::property_tree::ptree& tree, int32_t version) {
    HTMLFigureModuleRun::load(tree, version);
    bit->set(tree.get<int64_t>("numlines", bit->get()));
    mode->set(tree.get<int64_t>("mode", mode->get()));
    overlap->set(tree.get<double>("overlap", overlap->get()));
    window->set(tree.get<int64_t>("window", window->get()));
    avgFilter->set(tree.get<int64_t>("filter", avgFilter->get()));
    filterWeight->set(tree.get<int64_t>("filterweight", filterWeight->get()));
    userDefinedFilterWeight = tree.get<int64_t>("userdefinedfilterweight", userDefinedFilterWeight);
    compensation->set(tree.get<bool>("compensation", compensation->get()));
    absolute->set(tree.get<bool>("absolutefreq", absolute->get()));
    demodulator->set(tree.get<std::string>("demodulator", demodulator->get()));
    power->set(tree.get<bool>("power", power->get()));
    spectralDensity->set(tree.get<bool>("spectralDensity", spectralDensity->get()));
    plot->load(tree.get_child("plot", boost::property_tree::ptree()), version);
    if (plotMath) {
        plotMath->load(tree, version);
    }
}

// May be called repeatedly and from several threads: call_once registers the creator a single
// time, and other callers wait until that is done.
void registerZoomFFTFigureClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        detail::registerElementCreator(
            "HTMLFigureZoomFFT", [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLFigureZoomFFT>(a.id, a.format, a.parentId, a.session.page,
                                                           a.session.instrument);
            });
    });
}

}  // namespace kelvor::impl
