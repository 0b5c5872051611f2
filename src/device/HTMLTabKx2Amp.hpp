#pragma once

#include "device/ControlIndex.hpp"
#include "model/LocalParameters.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <string>

namespace kelvor {
class Device;
}  // namespace kelvor

namespace kelvor::detail {

// The page of an amplifier on a KX2's control port (the index that ends the id picks the port): its
// content, bound to "/local/<id>/visibility", shows only while the instrument reports the amplifier
// ("zctrls/<n>/<kind>/available"), and the hint bound to "/local/<id>/missing" only while it does not.
// On other families it binds nothing. The controls inside are the
// template's. Runs on the session's thread; no field needs a lock.
class HTMLTabKx2Amp : public HTMLObjectBase {
public:
    // `kind` is the amplifier's branch below the port: "tamp" or "camp".
    HTMLTabKx2Amp(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, const Device& device, std::string kind);

    void init() override;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*settings*/) override {}
    void load(const boost::property_tree::ptree& /*settings*/, int32_t /*version*/) override {}

    void onChangeAvailable(const std::string& path);

private:
    const Device& device_;
    const std::string kind_;
    ControlIndex index_;
    std::shared_ptr<LocalParameterBool> available_;
    std::shared_ptr<LocalCallbackProxy> visibility_;
    std::shared_ptr<LocalCallbackProxy> missingHint_;
};

// The transimpedance amplifier's tab.
class HTMLTabKx2Ta : public HTMLTabKx2Amp {
public:
    HTMLTabKx2Ta(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                 const PageServices& pageServices, const Device& device)
        : HTMLTabKx2Amp(elementId, format, parentElementId, pageServices, device, "tamp") {}
};

// The current amplifier's tab.
class HTMLTabKx2Ca : public HTMLTabKx2Amp {
public:
    HTMLTabKx2Ca(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                 const PageServices& pageServices, const Device& device)
        : HTMLTabKx2Amp(elementId, format, parentElementId, pageServices, device, "camp") {}
};

}  // namespace kelvor::detail
