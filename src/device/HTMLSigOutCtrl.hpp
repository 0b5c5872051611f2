#pragma once

#include "device/ControlIndex.hpp"
#include "device/OutputRangeRows.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/LocalParameters.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kelvor::detail {

// Placed by a page template around the controls of one signal output (the index ends the id). Keeps the
// page's range select (id + "outrange", bound to "/local/<parent id>/sigouts/<n>/range") in step with the
// instrument's range both ways, with the options of the configuration's rule for the output's 50 ohm and
// differential settings; shows the differential output's impedance; makes the output's controls read-only
// while an impedance unit or a PID holds it. Renders nothing of its own. Runs on the session's thread; no
// field needs a lock.
class HTMLSigOutCtrl : public HTMLObjectBase {
public:
    HTMLSigOutCtrl(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                   const PageServices& pageServices, const Device& device);

    void init() override;
    // Fills the options on KX2, where no 50 ohm value comes to do it.
    void onChildrenConstructed() override;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*settings*/) override {}
    void load(const boost::property_tree::ptree& /*settings*/, int32_t /*version*/) override {}

    void onChangeRange(const std::string& path);
    void onChangeRangeSelect(const std::string& path);
    void onChangeAutorange(const std::string& path);
    void onChangeImp50(const std::string& path);
    void onChangeDiff(const std::string& path);
    void onChangeUsage(const std::string& path);
    void updateRangeOptions();

private:
    void lockRangeSelect();

    const Device& device_;
    ControlIndex index;
    std::shared_ptr<LocalParameterDouble> range;
    // Muted until the instrument's range first moved it: the page's start value never writes the range.
    std::shared_ptr<LocalParameterInt> rangeSelect;
    std::shared_ptr<LocalParameterBool> imp50;
    std::shared_ptr<LocalParameterBool> diff;
    std::shared_ptr<LocalParameterString> diffLabel;
    std::shared_ptr<LocalParameterBool> autorange;
    // The ranges of the last rule found.
    OutputRangeRows ranges;
    std::shared_ptr<LocalParameterInt> usage;
};

}  // namespace kelvor::detail
