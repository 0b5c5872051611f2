#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/ExceptionSink.hpp"
#include "base/QOBaseImpl.hpp"
#include "base/WebServerProperties.hpp"

namespace kelvor {
class AsyncMulticastDiscovery;
}

namespace kelvor::impl {

class HTTPSessionImpl : public QOBaseImpl {
public:
    HTTPSessionImpl(std::shared_ptr<ExceptionSink> exceptionSink, const WebServerProperties& properties,
                    std::string sessionId, AsyncMulticastDiscovery* discovery);

    void onThreadStart() override;
    void runOnce() override;

    // Owned here so that it lives as long as the thread that may put into it.
    const std::shared_ptr<ExceptionSink> sessionExceptionSink;
    const WebServerProperties properties;
    const std::string sessionId;
    const std::string token;
    AsyncMulticastDiscovery* const discovery;
    // Serialises the commands, polls, uploads and downloads of the session.
    std::mutex sessionMutex;
    std::atomic<int64_t> lastAccess{0};
    std::atomic<int64_t> lastTimerUpdate{0};
};

}  // namespace kelvor::impl
