#pragma once

#include "device/ControlIndex.hpp"
#include "model/LocalParameters.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <string>

namespace kelvor {
class HTMLObjectSelect;
}  // namespace kelvor

namespace kelvor::detail {

// Placed by a page template beside the amplitudes of one signal output (the index ends the id): fills the
// page's select of the amplitude unit (id + "sel", bound to "/local/outampsel/<n>") from the configuration's
// rule for the output's 50 ohm setting; dBm means power into 50 ohm, so with 50 ohm off a dBm choice falls
// back to the first option. Renders nothing of its own. Runs on the session's thread; no field needs a lock.
class HTMLOutAmpCtrl : public HTMLObjectBase {
public:
    HTMLOutAmpCtrl(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                   const PageServices& pageServices, const Device& device);

    void init() override;
    void onChildrenConstructed() override;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*settings*/) override {}
    void load(const boost::property_tree::ptree& /*settings*/, int32_t /*version*/) override {}

    void onChangeOutImp50(const std::string& path);

private:
    const Device& device_;
    ControlIndex index;
    std::shared_ptr<LocalParameterBool> imp50;
    std::shared_ptr<LocalParameterInt> outAmpSel;
    std::shared_ptr<HTMLObjectSelect> select;
};

}  // namespace kelvor::detail
