#pragma once

#include "device/ControlIndex.hpp"
#include "device/OutputRangeRows.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelvor::detail {

// The two parameter indices a sample shows for an impedance model (0 Rp Cp ... 7 Q Ls); none for a model
// outside 0 to 7.
std::optional<std::pair<int64_t, int64_t>> impedanceModelParameters(int64_t model);
// The unit of a model parameter by its index (0 Rs, 1 Rp, 2 Cs, 3 Cp, 4 Ls, 5 Lp, 6 G, 7 B, 8 D, 9 Q) as
// the page writes units; empty for D, Q and an unknown index.
std::string impedanceParameterUnit(int64_t parameter);

// One impedance unit (the index ends the id): its inputs' demodulators (shown, never edited), output
// amplitude and range select, bias, model with the indices of its two parameters, the demodulator filter
// shown as time constant, noise-equivalent or 3 dB bandwidth as "/local/tcbw" chooses, and the automatic
// settings, each locking the controls it takes over. The newest sample's two parameters are shown under
// "/local/imps/<id>/value/0" and "/1", their units under "/local/imps/<id>/unit/0" and "/1". Stores and
// restores nothing. Runs on the session's
// thread; no field needs a lock.
class HTMLTabImp : public HTMLFigureBase {
public:
    HTMLTabImp(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& path) override;
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    void onChangeFilter(const std::string& path);
    void onChangeAutoBw(const std::string& path);
    void onChangeAutoOutput(const std::string& path);
    void onChangeBiasEnable(const std::string& path);
    void onChangeModel(const std::string& path);
    void onChangeMode(const std::string& path);
    void onChangeTcBwNepSelect(const std::string& path);
    void onChangeImpModuleTimeConstant(const std::string& path);
    void onChangeTcBwNep(const std::string& path);
    void onChangeOutputRangeSelect(const std::string& path);
    void onChangeOutputRangeDevice(const std::string& path);
    void onChangeSample(const std::string& path);

private:
    void fillOutputRangeSelect();
    void showTimeConstant();

    ControlIndex index;
    std::shared_ptr<LocalParameterInt> voltageDemodSelect, currentDemodSelect, outputDemod, filter, application;
    std::shared_ptr<LocalParameterInt> tcBwSelect;
    std::shared_ptr<LocalParameterDouble> timeConstant;
    // Muted until the instrument's time constant came: the page's start value never writes the filter.
    std::shared_ptr<LocalParameterDouble> tcBwNep;
    std::shared_ptr<LocalParameterInt> filterOrder;
    // Muted until the instrument's range first moved it, as the time constant.
    std::shared_ptr<LocalParameterInt> outputRangeSelect;
    std::shared_ptr<LocalParameterDouble> outputRange, outputAmplitude;
    OutputRangeRows outputRanges;
    std::shared_ptr<LocalParameterBool> biasEnable;
    std::shared_ptr<LocalParameterDouble> biasValue;
    std::shared_ptr<LocalParameterBool> autoBandwidth, autoOutput;
    std::shared_ptr<LocalParameterDouble> voltageRange, maxBandwidth, omegaSuppression;
    std::shared_ptr<LocalParameterBool> ac;
    std::shared_ptr<LocalParameterInt> model, mode, modelParameter0, modelParameter1;
    std::string samplePath;
    std::shared_ptr<LocalCallbackProxy> sampleProxy;
    std::shared_ptr<LocalParameterDouble> value0, value1;
    std::shared_ptr<LocalParameterString> unit0, unit1;
};

}  // namespace kelvor::detail
