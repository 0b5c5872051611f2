// The root's device page: its footer and side bar, its layout in the UI settings and its sizes.
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "device/DeviceHandler.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "session/DynamicColumnLayout.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "session/PageLayoutSettings.hpp"
#include "ui/HTMLSideBar.hpp"
#include "ui/HTMLTag.hpp"

namespace kelvor {

void HTMLObjectRoot::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    for (const auto& child : getChildren()) {
        child->resize(width - rootLayoutInset, height);
    }
    relayoutColumns();
}

void HTMLObjectRoot::relayoutColumns() {
    // The column toggles belong to the device page: before it is built there is nothing to lay out.
    if (footer_) {
        updateDynamicLayout(context_.page.paths, context_.instrument.device, width);
    }
}

void HTMLObjectRoot::save(boost::property_tree::ptree& branch) {
    parameters_->settingsFiles().saveLayout(branch);
    savePageLayout(*this, branch);
}

void HTMLObjectRoot::load(const boost::property_tree::ptree& branch, int32_t version) {
    // The "/local/" part first: it leaves the page as it was when the layout is malformed.
    parameters_->settingsFiles().loadLayout(branch, static_cast<uint32_t>(version));
    loadPageLayout(*this, context_, branch, static_cast<uint32_t>(version));
}

void HTMLObjectRoot::buildDevicePage() {
    // The old handler's locks drop their marks while the usage nodes are still bound.
    if (deviceHandler_) {
        removeChild(deviceHandler_);
        deviceHandler_.reset();
    }
    if (context_.instrument.device.featuresDetected()) {
        const std::string serial = context_.instrument.device.getSerial();
        deviceHandler_ = std::make_shared<DeviceHandler>(serial, "", context_.page, context_.instrument,
                                                         serial, deviceCheck_);
        addChild(deviceHandler_);
        deviceHandler_->init();
    }
    auto sideBar = std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", context_);
    sideBar->loadSideBarHtml();
    // The old footer's elements give up their ids before the new footer's take them.
    const std::shared_ptr<detail::HTMLFooter> previousFooter = footer_;
    if (previousFooter) {
        removeChild(previousFooter);
    }
    footer_ = std::make_shared<detail::HTMLFooter>("footer", "footer", id, context_);
    footer_->init();
    addChild(footer_);

    sideBar_ = std::move(sideBar);
    std::ostringstream text;
    {
        HTMLDiv panel(text, sideBar_->getId(), true);
        panel.addClass("sidebar");
        panel.closeStartTag();
        text << sideBar_->content;
    }
    sideBarXhtml_ = text.str();
    markChanged();
}

}  // namespace kelvor
