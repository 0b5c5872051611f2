#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {
class ModuleRun;
}  // namespace kelvor

namespace kelvor::detail {

// The names of the four steps of a calibration mode ("" for a step the mode does not use); none for a
// mode without a table (0 NONE and the values that name no mode), whose steps keep their names.
std::optional<std::array<const char*, 4>> calibrationStepLabels(int64_t mode);

// The calibration of impedance unit 0 (whatever the tab's own index) with the tab's impedanceModule under
// "/module/<id>/impedanceModule": the instrument's internal and user calibration state and info texts,
// the module's mode with its steps as buttons with lamps and load values, and the rules that offer the
// transfer to the instrument and the store there, or take both by themselves while "autostore" is on.
// The module is made and registered with the tab, and released with it, so that a page rebuilt in the
// same session makes it again. Stores and restores nothing. Runs on the session's thread; no field needs
// a lock (the module runs on its own thread and is reached only through its parameters).
class HTMLTabImpCalib : public HTMLFigureBase {
public:
    static constexpr std::size_t kSteps = 4;

    // Raises QOAPIException when the module path is registered already.
    HTMLTabImpCalib(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                    const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLTabImpCalib() override;

    void init() override;
    void handleChange(const std::string& path) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    const std::string& getModulePath() const { return modulePath; }

    void updateStoreButtons();
    void onChangeStoreControl(const std::string& path);
    void onChangeCalibrate(const std::string& path);
    void onChangeStatus(const std::string& path);
    void onChangeCalibValid(const std::string& path);
    void onChangeStep(const std::string& path);
    void onChangeStepButton(const std::string& path);
    void onChangeMode(const std::string& path);
    void onChangeUserInfo(const std::string& path);
    void onChangeInternalInfo(const std::string& path);
    void onChangeInternalEnable(const std::string& path);

private:
    bool complete() const;
    // With automatic storing on and a mode set, a complete calibration goes to the instrument.
    void requestTransferWhenComplete();

    const std::string modulePath;
    std::shared_ptr<ModuleRun> moduleAccessor;
    std::shared_ptr<LocalParameterBool> autoStore, internalStore, internalValid, internalEnable, internalActive;
    std::shared_ptr<LocalParameterString> deviceUserInfo, userInfo, deviceInternalInfo, internalInfo;
    std::shared_ptr<LocalParameterBool> userValid, userEnable;
    std::shared_ptr<LocalParameterInt> typeSelect;
    std::shared_ptr<LocalParameterBool> calibrate;
    std::shared_ptr<LocalParameterInt> step, mode;
    std::shared_ptr<LocalParameterBool> toDevice;
    // Followed only so that its select writes an integer: a select alone writes text, which the module refuses.
    std::shared_ptr<LocalParameterBool> validation;
    std::shared_ptr<LocalParameterInt> expectedStatus, status;
    std::vector<std::shared_ptr<LocalParameterString>> stepLabels;
    std::vector<std::shared_ptr<LocalParameterBool>> stepButtons, stepLeds;
    std::vector<std::shared_ptr<LocalParameterDouble>> loadResistances, loadCapacitances;
};

}  // namespace kelvor::detail
