#pragma once

#include "module/ModuleParam.hpp"
#include "node/AdvisorWave.hpp"

namespace kelvor {

// A control advisor's response as a module parameter. Numbers do not set it; every new wave counts as a
// change, without comparing it with the old one. Guarded by the module's settings lock like every parameter.
class ModuleParamAdvisorWave : public ModuleParamBase {
public:
    explicit ModuleParamAdvisorWave(const std::string& name) : ModuleParamBase(name) {}

    void set(int64_t /*value*/) override {}
    void set(double /*value*/) override {}
    qoNodePtr toNode() const override;
    void setWave(CoreAdvisorWave wave);
    const CoreAdvisorWave& getValue() const { return wave_; }

private:
    CoreAdvisorWave wave_;
};

}  // namespace kelvor
