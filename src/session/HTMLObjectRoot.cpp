#include "session/HTMLObjectRoot.hpp"

#include <boost/property_tree/ptree.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/SessionContext.hpp"
#include "session/LimitedText.hpp"
#include "session/RootLocalParameters.hpp"
#include "session/SessionLimits.hpp"
#include "ui/HTMLSideBar.hpp"

namespace kelvor {

HTMLObjectRoot::HTMLObjectRoot(SessionContext& context, std::string sessionId, std::string sessionToken)
    : HTMLObjectBase(kId, kTypeName, "", &context),
      context_(context),
      sessionId_(std::move(sessionId)),
      sessionToken_(std::move(sessionToken)) {
    RootLocalParameters::PageHooks hooks;
    hooks.runCommand = [this](const std::string& command) { runBatch(command); };
    hooks.buildDevicePage = [this] { buildDevicePage(); };
    hooks.savePageLayout = [this](boost::property_tree::ptree& layout) { save(layout); };
    hooks.loadPageLayout = [this](const boost::property_tree::ptree& layout, uint32_t version) {
        load(layout, static_cast<int32_t>(version));
    };
    localParameters_ = std::make_shared<RootLocalParameters>(context, id, std::move(hooks));
}

HTMLObjectRoot::~HTMLObjectRoot() = default;

void HTMLObjectRoot::connectServer() {
    localParameters_->connectServer();
}

bool HTMLObjectRoot::streaming() const {
    return localParameters_->streaming();
}

void HTMLObjectRoot::showMessage(const std::string& text) {
    if (messages_.size() >= session_limits::kMaxUserMessages) {
        messages_.pop_front();
    }
    messages_.push_back(limitedText(text, session_limits::kMaxUserMessageLength, "..."));
}

uint64_t HTMLObjectRoot::feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                                        uint64_t count, DAQNodeTree& recycleTree) {
    return localParameters_->feedSaveEngine(pollTree, transitions, count, recycleTree);
}

void HTMLObjectRoot::stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) {
    localParameters_->stopRecordingOnLowMemory(queuedChunks, memoryLoad);
}

}  // namespace kelvor
