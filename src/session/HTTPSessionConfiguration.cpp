// What a session reads when it starts and what it builds for each detected device: kept apart from the
// session's other parts, whose path-subscription header cannot meet the signal properties' one.
#include "model/DeviceInputs.hpp"
#include "model/LocalizeMap.hpp"
#include "model/SessionPathIndexMap.hpp"
#include "model/SignalProps.hpp"
#include "model/UIConfig.hpp"
#include "model/UnitCalculator.hpp"
#include "session/HTTPSessionImpl.hpp"

namespace kelvor::impl {

void HTTPSessionImpl::loadConfiguration() {
    // Shared with the other sessions; each connected device adds the rules of its own sections.
    uiConfig = std::make_unique<UIConfig>(properties);
    fillLocalizeReplaceParams(localisation, properties.getResourceFilePath("localization.xml"));
    signalProps = std::make_shared<SignalProps>(properties.getResourceFilePath("qoSignalProps.xml"));
    std::lock_guard lock(sessionMutex);
    rules = {OptionalService<UIConfig>(uiConfig.get()), OptionalService<SignalProps>(signalProps.get())};
}

std::shared_ptr<UnitCalculator> HTTPSessionImpl::newUnitCalculator() {
    if (!signalProps) {
        return nullptr;
    }
    UnitCalculatorLinks links;
    links.pulseUnitChange = [this] {
        if (unitParameters) {
            unitParameters->pulseUnitChange();
        }
    };
    // Built with the configuration's rule on first use, from the connected device's nodes.
    links.scopeSignalMap = [this]() -> const PathIndexMap& {
        return requestPathIndexMap(context.instrument, rules, "scope-signal-select");
    };
    // The PID tab that shows gains as time constants is not built yet: gains stay gains.
    links.pidUsesTimeConstant = [](uint64_t /*pid*/) { return false; };
    return std::make_shared<UnitCalculator>(*signalProps, std::move(links));
}

void HTTPSessionImpl::followDetectedDevice() {
    modules->sessionDevice()->set(device->getSerial());
    if (signalProps) {
        signalProps->setDevice(deviceIdentityOf(*device));
    }
    if (uiConfig) {
        uiConfig->loadDeviceConfig(*device);
    }
    unitParameters.reset();
    const std::shared_ptr<UnitCalculator> calculator = device->getUnitCalculator();
    if (calculator && calculator->isRegistered()) {
        unitParameters = std::make_shared<UnitCalculatorParameters>(context.page, calculator);
        unitParameters->init();
    }
}

}  // namespace kelvor::impl
