/*
 * Passes the save engine's calls on to the SaveEngineImpl that the constructor creates. Each call
 * keeps its own shared pointer until it returns, so the implementation stays alive even through a
 * long waitUntilWritten.
 */
#include "module/SaveEngine.hpp"

#include "module/SaveEngineImpl.hpp"

namespace kelvor {

namespace {

// The cast is not checked at run time; it relies on the constructor below handing DAQBase a
// SaveEngineImpl.
impl::SaveEngineImpl& engineOf(const std::shared_ptr<impl::DAQBaseImpl>& implementation) {
    return static_cast<impl::SaveEngineImpl&>(*implementation);
}

}  // namespace

SaveEngine::SaveEngine(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBase(std::make_shared<impl::SaveEngineImpl>(sink, server, folders)) {}

void SaveEngine::setStreamingNodes(const std::vector<std::string>& paths) {
    const auto implementation = getImpl();
    engineOf(implementation).setStreamingNodes(paths);
}

int64_t SaveEngine::queueData(DAQNodeTree& data, const std::vector<StreamingTransition>& transitions,
                              uint64_t count, DAQNodeTree& recycled) {
    const auto implementation = getImpl();
    return engineOf(implementation).queueData(data, transitions, count, recycled);
}

bool SaveEngine::waitUntilWritten(std::chrono::milliseconds limit) {
    const auto implementation = getImpl();
    return engineOf(implementation).waitUntilWritten(limit);
}

}  // namespace kelvor
