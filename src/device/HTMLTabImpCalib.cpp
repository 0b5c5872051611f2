/*
 * Runs an impedance calibration module of the tab's own and shows its progress on the page. The
 * constructor registers the run, init binds the instrument's, the module's and the page's
 * parameters before it configures and executes the run, and the destructor stops and releases it.
 * The module reports finished steps as bits in status, and the calibration is complete when these
 * equal the expected status. With automatic storing on, completion first requests the transfer to
 * the device, and a valid flag from the instrument then requests the internal store.
 */
#include "device/HTMLTabImpCalib.hpp"

#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "client/QOAPIException.hpp"
#include "impedance/ImpedanceCalibration.hpp"
#include "model/Device.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "node/PathIndex.hpp"

#include <boost/throw_exception.hpp>

namespace kelvor::detail {
namespace {

// The tab's id is part of the path, so tabs with different ids have separate runs.
constexpr const char* kModulePathTemplate = "/module/$tab$/impedanceModule";
constexpr int64_t kModeNone = IMPEDANCE_CALIB_NONE;
constexpr int64_t kModeShortOpenLoad = IMPEDANCE_CALIB_SOL;
constexpr int64_t kModeInternal = IMPEDANCE_CALIB_INTERNAL;
// The level of the step number in "/local/imps/<tab>/step/<i>/button".
constexpr std::size_t kStepLevel = 4;

// Throws when the session has no module directory, so construction of the tab fails there instead
// of leaving it without a run.
std::shared_ptr<ModuleRun> registerModule(const PageServices& pageServices, const std::string& path) {
    const auto modules = pageServices.paths.moduleDirectory();
    if (!modules) {
        BOOST_THROW_EXCEPTION(QOAPIException("The impedance calibration needs the session's modules."));
    }
    return modules->createModuleRun(path);
}

// The instrument's calibration in the tab's own kind: internal on KX2 and where the option FF is.
bool internalKind(const Device& device) {
    return device.hasOption("FF") || device.isFamily(device_family::kx2);
}

}  // namespace

// A label's position is its step number, and an empty label marks a step the mode leaves out.
// Positions are not closed up: the internal mode uses steps 0, 2 and 3, and a load alone is still
// step 2.
std::optional<std::array<const char*, 4>> calibrationStepLabels(int64_t mode) {
    using Labels = std::array<const char*, 4>;
    switch (mode) {
        case IMPEDANCE_CALIB_SO: return Labels{"Short", "Open", "", ""};
        case IMPEDANCE_CALIB_L: return Labels{"", "", "Load", ""};
        case IMPEDANCE_CALIB_SL: return Labels{"Short", "", "Load", ""};
        case IMPEDANCE_CALIB_OL: return Labels{"", "Open", "Load", ""};
        case IMPEDANCE_CALIB_SOL: return Labels{"Short", "Open", "Load", ""};
        case IMPEDANCE_CALIB_LLL: return Labels{"Load", "Load", "Load", ""};
        case IMPEDANCE_CALIB_INTERNAL: return Labels{"Short", "", "Load", "Load"};
        default: return std::nullopt;
    }
}

// Members are initialised in the order of their declaration, so modulePath has to be declared
// before moduleAccessor, which is registered under it.
HTMLTabImpCalib::HTMLTabImpCalib(const std::string& elementId, const std::string& format,
                                 const std::string& parentElementId, const PageServices& pageServices,
                                 InstrumentServices instrument)
    : HTMLFigureBase("ImpedanceCalib", elementId, format, parentElementId, pageServices, instrument),
      modulePath(replaceParams(ReplaceParamMap("tab", getId()), kModulePathTemplate)),
      moduleAccessor(registerModule(pageServices, modulePath)) {}

// The run is stopped before its path is given back. The directory is asked for again because it
// may be gone by now, and then there is nothing to release from.
HTMLTabImpCalib::~HTMLTabImpCalib() {
    moduleAccessor->stop();
    if (const auto modules = page().paths.moduleDirectory()) {
        modules->releaseModuleRun(modulePath);
    }
}

void HTMLTabImpCalib::init() {
    HTMLFigureBase::init();
    const Device& device = instrument_.device;
    ReplaceParamMap placeholders("device", device.getSerial());
    // The index is fixed, so the tab calibrates the instrument's first impedance unit whatever its
    // own id.
    setReplaceParam(placeholders, "index", "0");
    setReplaceParam(placeholders, "tab", getId());
    const auto path = [&placeholders](const std::string& text) { return replaceParams(placeholders, text); };
    const std::string calib = path("/$device$/imps/$index$/calib/");
    const std::string local = path("/local/imps/$tab$/");
    const std::string module = modulePath + "/";
    createLocalParameter(autoStore, local + "calib/autostore", true, &HTMLTabImpCalib::onChangeStoreControl);
    createLocalParameter(internalStore, calib + "internal/store", false);
    createLocalParameter(internalValid, calib + "internal/valid", false, &HTMLTabImpCalib::onChangeCalibValid);
    createLocalParameter(internalEnable, calib + "internal/enable", false, &HTMLTabImpCalib::onChangeInternalEnable);
    createLocalParameter(internalActive, calib + "internal/active", false);
    createLocalParameter(deviceUserInfo, calib + "user/info", std::string(), &HTMLTabImpCalib::onChangeUserInfo);
    createLocalParameter(userInfo, local + "calib/user/info", std::string());
    createLocalParameter(deviceInternalInfo, calib + "internal/info", std::string(),
                         &HTMLTabImpCalib::onChangeInternalInfo);
    createLocalParameter(internalInfo, local + "calib/internal/info", std::string());
    createLocalParameter(userValid, calib + "user/valid", false, &HTMLTabImpCalib::onChangeCalibValid);
    createLocalParameter(userEnable, calib + "user/enable", false);
    const bool internal = internalKind(device);
    createLocalParameter(typeSelect, local + "calibration/typeselect", int64_t{internal ? 0 : 1});
    createLocalParameter(calibrate, module + "calibrate", false, &HTMLTabImpCalib::onChangeCalibrate);
    createLocalParameter(step, module + "step", int64_t{0}, &HTMLTabImpCalib::onChangeStep);
    createLocalParameter(mode, module + "mode", int64_t{0}, &HTMLTabImpCalib::onChangeMode);
    createLocalParameter(toDevice, module + "todevice", false, &HTMLTabImpCalib::onChangeStoreControl);
    createLocalParameter(validation, module + "validation", true);
    createLocalParameter(status, module + "status", int64_t{0}, &HTMLTabImpCalib::onChangeStatus);
    // The start values of status, 0, and of this one, -1, differ on purpose: complete() stays
    // false until the module has reported, and nothing is stored before that.
    createLocalParameter(expectedStatus, module + "expectedstatus", int64_t{-1});
    for (std::size_t i = 0; i < kSteps; ++i) {
        // The path lambda holds the placeholders by reference, so each pass sees the new number;
        // pass 2 creates ".../step/2/label" and its siblings. The entries are appended in step
        // order, which lets the callbacks use the step number as the index.
        setReplaceParam(placeholders, "instance", std::to_string(i));
        appendLocalParameter(stepLabels, path("/local/imps/$tab$/step/$instance$/label"), std::string());
        appendLocalParameter(stepButtons, path("/local/imps/$tab$/step/$instance$/button"), false,
                             &HTMLTabImpCalib::onChangeStepButton);
        appendLocalParameter(stepLeds, path("/local/imps/$tab$/step/$instance$/led"), false);
        appendLocalParameter(loadResistances, path(module + "loads/$instance$/r"), 0.0);
        appendLocalParameter(loadCapacitances, path(module + "loads/$instance$/c"), 0.0);
    }
    // Device and mode are set after all parameters exist, so the callbacks are in place for what
    // the module answers, and before the start, so the run begins with them.
    moduleAccessor->set(module + "device", device.getSerial());
    moduleAccessor->set(module + "mode", internal ? kModeInternal : kModeShortOpenLoad);
    // Only a stopped run is started, but execute is called either way.
    if (moduleAccessor->stopped()) {
        moduleAccessor->start();
    }
    moduleAccessor->execute();
}

void HTMLTabImpCalib::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabImpCalib. This is usually not needed.";
    markChanged();
}

// The match is exact: with 5 expected, for steps 0 and 2, a status of 1 is incomplete, and so is
// 7.
bool HTMLTabImpCalib::complete() const {
    return status->get() == expectedStatus->get();
}

// The user may store by hand only when the calibration is complete, automatic storing is off and
// no measurement runs. The internal store also waits while a transfer to the device is requested.
// Each callback of a value used here has to call this again, or the buttons keep an outdated lock.
void HTMLTabImpCalib::updateStoreButtons() {
    const bool closed = !complete() || autoStore->get() || calibrate->get();
    toDevice->setReadOnlyUI(closed);
    internalStore->setReadOnlyUI(closed || toDevice->get());
}

// Called both when the status changes and when a measurement ends, because either can be the last
// to arrive. Mode none never causes a transfer.
void HTMLTabImpCalib::requestTransferWhenComplete() {
    if (complete() && autoStore->get() && mode->get() != kModeNone) {
        toDevice->setIfChanged(true);
    }
}

void HTMLTabImpCalib::onChangeStoreControl(const std::string& /*path*/) {
    updateStoreButtons();
}

// Step and buttons are locked during a measurement so that the user can't move to another step
// under it.
void HTMLTabImpCalib::onChangeCalibrate(const std::string& /*path*/) {
    const bool measuring = calibrate->get();
    step->setReadOnlyUI(measuring);
    updateStoreButtons();
    for (const auto& button : stepButtons) {
        button->setReadOnlyUI(measuring);
    }
    if (!measuring) {
        requestTransferWhenComplete();
    }
}

void HTMLTabImpCalib::onChangeStatus(const std::string& /*path*/) {
    updateStoreButtons();
    for (std::size_t i = 0; i < kSteps; ++i) {
        // Bit i belongs to step i: a status of 5 lights the indicators 0 and 2 and puts out 1 and
        // 3.
        stepLeds[i]->setIfChanged((status->get() & (int64_t{1} << i)) != 0);
    }
    requestTransferWhenComplete();
}

// The second half of automatic storing, run when either valid flag changes. A store already
// requested is not requested again.
void HTMLTabImpCalib::onChangeCalibValid(const std::string& /*path*/) {
    updateStoreButtons();
    if (!complete() || !autoStore->get() || internalStore->get()) {
        return;
    }
    const int64_t kind = mode->get();
    // The internal mode waits for the internal calibration's flag; a mode with any bit outside
    // kModeInternal waits for the user calibration's flag instead.
    if ((kind == kModeInternal && internalValid->get()) || ((kind & ~kModeInternal) != 0 && userValid->get())) {
        internalStore->setIfChanged(true);
    }
}

// Makes the buttons act as one group: step 2 switches button 2 on and the others off. A step
// outside the range switches all of them off.
void HTMLTabImpCalib::onChangeStep(const std::string& /*path*/) {
    for (std::size_t i = 0; i < kSteps; ++i) {
        stepButtons[i]->setIfChanged(static_cast<int64_t>(i) == step->get());
    }
}

// In "/local/imps/<tab>/step/2/button" level 4, counted from 0, is the "2". Only a button that is
// on selects its step; without that check, the buttons switched off by onChangeStep would write
// their own numbers back.
void HTMLTabImpCalib::onChangeStepButton(const std::string& path) {
    const uint64_t i = extractIndexFromPathLevel(path, kStepLevel);
    if (i < kSteps && stepButtons[i]->get()) {
        step->setIfChanged(static_cast<int64_t>(i));
    }
}

void HTMLTabImpCalib::onChangeMode(const std::string& /*path*/) {
    if (const auto labels = calibrationStepLabels(mode->get())) {
        for (std::size_t i = 0; i < kSteps; ++i) {
            stepLabels[i]->setIfChanged(std::string((*labels)[i]));
        }
    }
    // Runs for an unknown mode as well, which keeps the former labels. Before the first known mode
    // the labels are empty, so every step is hidden.
    for (std::size_t i = 0; i < kSteps; ++i) {
        const std::string& label = stepLabels[i]->get();
        stepButtons[i]->setHiddenUI(label.empty());
        stepLeds[i]->setHiddenUI(label.empty());
        // Resistance and capacitance describe a load standard, so short and open steps show
        // neither.
        loadResistances[i]->setHiddenUI(label != "Load");
        loadCapacitances[i]->setHiddenUI(label != "Load");
    }
}

// escapeXml changes its argument, so it works on a copy and the instrument's parameter keeps the
// raw text. The page gets the escaped one, in which a less-than sign can't open a tag.
void HTMLTabImpCalib::onChangeUserInfo(const std::string& /*path*/) {
    std::string text = deviceUserInfo->get();
    escapeXml(text);
    userInfo->setIfChanged(text);
}

// The same path as for the user text: raw from the instrument, escaped into the page's own
// parameter.
void HTMLTabImpCalib::onChangeInternalInfo(const std::string& /*path*/) {
    std::string text = deviceInternalInfo->get();
    escapeXml(text);
    internalInfo->setIfChanged(text);
}

// The user calibration can be switched only while the internal one is enabled.
void HTMLTabImpCalib::onChangeInternalEnable(const std::string& /*path*/) {
    userEnable->setReadOnlyUI(!internalEnable->get());
}

}  // namespace kelvor::detail
