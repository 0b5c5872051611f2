#include "session/HTMLObjectRoot.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "daq/DAQConnection.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
#include "session/LimitedText.hpp"
#include "session/SessionLimits.hpp"

namespace kelvor {

HTMLObjectRoot::HTMLObjectRoot(SessionContext& context, std::string sessionId, std::string sessionToken)
    : HTMLObjectBase(kId, kTypeName, "", &context),
      context_(context),
      sessionId_(std::move(sessionId)),
      sessionToken_(std::move(sessionToken)) {}

HTMLObjectRoot::~HTMLObjectRoot() = default;

bool HTMLObjectRoot::connectServer() {
    try {
        withConnection([](DAQConnection& connection) { connection.connect(); });
        return true;
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        showMessage(error.getMessage());
        return false;
    }
}

void HTMLObjectRoot::showMessage(const std::string& text) {
    if (messages_.size() >= session_limits::kMaxUserMessages) {
        messages_.pop_front();
    }
    messages_.push_back(limitedText(text, session_limits::kMaxUserMessageLength, "..."));
}

// No save engine exists yet: the buffered chunks go straight back into the recycler, as the save engine
// returns them after writing.
uint64_t HTMLObjectRoot::feedSaveEngine(DAQNodeTree& pollTree,
                                        std::vector<StreamingTransition>& /*transitions*/, uint64_t count,
                                        DAQNodeTree& recycleTree) {
    pollTree.transferAndClearTo(recycleTree, count);
    return 0;
}

void HTMLObjectRoot::stopRecordingOnLowMemory(uint64_t /*queuedChunks*/, float /*memoryLoad*/) {}

}  // namespace kelvor
