#pragma once

#include "device/ControlIndex.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor {
class HTMLObjectSelect;
}  // namespace kelvor

namespace kelvor::detail {

// One auxiliary output (the index ends the id). The output is (signal + pre-offset) x scale + offset;
// the tab offers the units of the chosen signal kind in the channel select (id + "demodselect"), locks what
// does not apply to a manual output, zeroes the output through the offset or the pre-offset, shows the
// units of scale and pre-offset and locks the offset while a PID holds the output. On KX2 with PIDs an
// output carrying a PID's signal shows that PID's monitor scale and offset instead. Runs on the session's
// thread; no field needs a lock.
class HTMLTabAux : public HTMLFigureBase {
public:
    HTMLTabAux(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& path) override;
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    void onChangeOutputSelect(const std::string& path);
    void onChangeDemodSelect(const std::string& path);
    void onChangeZero(const std::string& path);
    void onChangePreZero(const std::string& path);
    void onChangeAuxOutUsage(const std::string& path);
    void onChangeUnit(const std::string& path);
    void updateUnits();

private:
    bool kx2() const;

    ControlIndex index;
    std::shared_ptr<LocalParameterInt> outputSelect, demodSelect;
    std::shared_ptr<LocalParameterString> scaleUnit, preOffsetUnit;
    std::shared_ptr<LocalParameterDouble> scale, offset, value;
    std::shared_ptr<LocalParameterDouble> preOffset;
    std::shared_ptr<LocalParameterBool> zero, preZero;
    std::shared_ptr<LocalParameterInt> usage;
    std::shared_ptr<LocalParameterBool> unitChange;
    std::shared_ptr<HTMLObjectSelect> select;
    // Handles of the PIDs' monitor controls (KX2 with PIDs): they carry paths, no values.
    std::vector<std::shared_ptr<LocalCallbackProxy>> monitorScale, monitorOffset;
};

}  // namespace kelvor::detail
