#pragma once

#include <map>
#include <memory>
#include <string>

#include "model/SubscriberBase.hpp"

namespace kelvor {

class LocalParameterBase;
class LocalParameterBool;
class UnitCalculator;

// Binds the values a unit calculator tracks (device settings and "/local/" scaling units) to parameters of
// the session, so that their changes reach the calculator, and pulses "/local/unitchange" for the plots and
// displays that then ask for their units again.
class UnitCalculatorParameters : public SubscriberBase {
public:
    UnitCalculatorParameters(const PageServices& pageServices, std::shared_ptr<UnitCalculator> calculator);
    ~UnitCalculatorParameters() override;

    // One parameter per tracked path, starting from the calculator's value; called once the calculator has
    // registered its device.
    void init() override;
    void handleChange(const std::string& /*path*/) override {}
    // Writes true to "/local/unitchange"; one update later it falls back to false.
    void pulseUnitChange();
    void onChangeSource(const std::string& path);
    bool tracks(const std::string& path) const { return parameters_.count(path) != 0; }

private:
    std::shared_ptr<UnitCalculator> calculator_;
    std::shared_ptr<LocalParameterBool> unitChange_;
    std::map<std::string, std::shared_ptr<LocalParameterBase>> parameters_;
};

}  // namespace kelvor
