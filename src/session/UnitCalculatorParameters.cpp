/*
 * Keeps one session parameter for each path the calculator tracks and hands changed values back to
 * it. init has to run first: it creates the parameters from the calculator's values and names
 * onChangeSource as their callback, which finds the parameter by path and passes its value on.
 * pulseUnitChange works apart from that map, through a parameter of its own, and before init it
 * does nothing.
 */
#include "session/UnitCalculatorParameters.hpp"

#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/UnitCalculator.hpp"

namespace kelvor {

namespace {

constexpr const char* kUnitChangePath = "/local/unitchange";

}  // namespace

UnitCalculatorParameters::UnitCalculatorParameters(const PageServices& pageServices,
                                                   std::shared_ptr<UnitCalculator> calculator)
    : SubscriberBase(pageServices, "none"), calculator_(std::move(calculator)) {}

// A replaced device leaves no parameter behind that would still feed its calculator.
UnitCalculatorParameters::~UnitCalculatorParameters() {
    for (const auto& [path, parameter] : parameters_) {
        parameter->unsubscribe();
    }
    if (unitChange_) {
        unitChange_->unsubscribe();
    }
}

void UnitCalculatorParameters::init() {
    createLocalParameter(unitChange_, kUnitChangePath, false);
    pathSubscription().setAlwaysNotify(kUnitChangePath, true);
    for (const auto& [path, value] : calculator_->trackedPaths()) {
        // A path listed twice gets one parameter, which starts from the first value listed.
        if (parameters_.count(path) != 0) {
            continue;
        }
        // The type held in the variant picks the parameter class: int64_t gives an int parameter,
        // double a double one, anything else a string one.
        std::visit(
            [&, trackedPath = path](const auto& initial) {
                using Value = std::decay_t<decltype(initial)>;
                using Parameter =
                    std::conditional_t<std::is_same_v<Value, int64_t>, LocalParameterInt,
                                       std::conditional_t<std::is_same_v<Value, double>, LocalParameterDouble,
                                                          LocalParameterString>>;
                std::shared_ptr<Parameter> created;
                createLocalParameter(created, trackedPath, initial,
                                     &UnitCalculatorParameters::onChangeSource);
                parameters_[trackedPath] = created;
            },
            value);
    }
}

void UnitCalculatorParameters::pulseUnitChange() {
    if (unitChange_) {
        unitChange_->set(true);
    }
}

void UnitCalculatorParameters::onChangeSource(const std::string& path) {
    const auto entry = parameters_.find(path);
    if (entry == parameters_.end()) {
        return;
    }
    const LocalParameterBase* parameter = entry->second.get();
    // The map keeps base pointers, so the casts recover the class init chose and the calculator
    // gets the value in the type it first gave.
    if (const auto* integer = dynamic_cast<const LocalParameterInt*>(parameter)) {
        calculator_->onChangeSource(path, integer->get());
    } else if (const auto* number = dynamic_cast<const LocalParameterDouble*>(parameter)) {
        calculator_->onChangeSource(path, number->get());
    } else if (const auto* text = dynamic_cast<const LocalParameterString*>(parameter)) {
        calculator_->onChangeSource(path, text->get());
    }
}

}  // namespace kelvor
