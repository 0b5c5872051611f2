/*
 * Binds one amplifier tab to the availability its port reports, and switches between the tab's
 * content and a hint as that report changes.
 */
#include "device/HTMLTabKx2Amp.hpp"

#include "base/Logging.hpp"
#include "model/Device.hpp"

namespace kelvor::detail {

HTMLTabKx2Amp::HTMLTabKx2Amp(const std::string& elementId, const std::string& format,
                             const std::string& parentElementId, const PageServices& pageServices,
                             const Device& device, std::string kind)
    : HTMLObjectBase(elementId, format, parentElementId, pageServices), device_(device), kind_(std::move(kind)) {}

void HTMLTabKx2Amp::init() {
    if (!device_.isFamily(device_family::kx2)) {
        return;
    }
    const int32_t port = index_.of(getId());
    if (port < 0) {
        QO_LOG(logging::error) << "HTMLTabKx2Amp - no valid index found on initialization.";
        return;
    }
    createLocalParameter(available_,
                         "/" + device_.getSerial() + "/zctrls/" + std::to_string(port) + "/" + kind_ + "/available",
                         false, &HTMLTabKx2Amp::onChangeAvailable);
    visibility_ = std::make_shared<LocalCallbackProxy>(page());
    visibility_->subscribePath(visibility_, "/local/" + getId() + "/visibility");
    // The content starts hidden, so the amplifier's controls stay out of sight until
    // onChangeAvailable finds the amplifier reported.
    visibility_->setHiddenUI(true);
    missingHint_ = std::make_shared<LocalCallbackProxy>(page());
    missingHint_->subscribePath(missingHint_, "/local/" + getId() + "/missing");
}

// Gives the two proxies opposite states, so that content and hint replace each other. Both
// pointers are used unchecked: init must have created them before this runs.
void HTMLTabKx2Amp::onChangeAvailable(const std::string& /*path*/) {
    visibility_->setHiddenUI(!available_->get());
    missingHint_->setHiddenUI(available_->get());
}

}  // namespace kelvor::detail
