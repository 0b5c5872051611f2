#pragma once

#include "base/Clock.hpp"
#include "client/ClientTimeouts.hpp"
#include "client/ConnectionState.hpp"
#include "client/MessageCursor.hpp"
#include "client/SessionFraming.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

namespace kelvor {

class IOSessionRaw;
class ReplyReader;
class ScopeFramesTracker;

class ConnectionStateImpl : public ConnectionState {
public:
    explicit ConnectionStateImpl(const ClientTimeouts& timeouts = {}, Clock clock = {});
    ~ConnectionStateImpl() override;

    void reset() override;
    void setOwner(const std::shared_ptr<CancelCallback>& owner) override;
    void connect(const char* host, std::uint16_t port, QOAPIVersion_enum level) override;
    bool isConnected() const override;
    QOAPIVersion_enum getAPILevel(QOAPIVersion_enum& level) const override;
    void disconnect() override;

    void listNodes(const char* path, char* buffer, std::uint32_t size, std::uint32_t flags) override;
    void listNodes(const std::string& path, std::uint32_t flags, std::vector<std::string>& nodes) override;
    void update() override;
    void connectDevice(const char* serial, const char* interface, const char* parameters) override;
    void disconnectDevice(const char* serial) override;

    void getDouble(const char* path, double& value) override;
    void getInteger(const char* path, std::int64_t& value) override;
    void getBinaryData(const char* path, std::uint8_t* buffer, std::uint32_t& length,
                       std::uint32_t size) override;
    void getSample(const char* path, void* destination, std::uint64_t size, std::uint16_t valueType) override;
    void setDouble(const char* path, const double& value, SetValueMode_enum mode) override;
    void setInteger(const char* path, const std::int64_t& value, SetValueMode_enum mode) override;
    void setBinaryData(const char* path, const std::uint8_t* bytes, const std::uint32_t& length,
                       std::uint32_t unused, SetValueMode_enum mode) override;

    void subscribe(const char* path, bool subscribe) override;
    void asyncSubscribe(const char* path, bool subscribe, std::uint32_t requestId) override;
    void getValueAsPollData(const char* path) override;
    void asyncGetValueAsPollData(const char* path, std::uint32_t requestId) override;

    void setTimeouts(const ClientTimeouts& timeouts) { timeouts_ = timeouts; }

    // Shared steps of every request.
    void checkConnected() const;
    void appendStringToMessage(const char* text);
    // Waits for the next unconsumed message with this reference, marks it consumed and returns it. The
    // reference stays valid until the next read of the session.
    SessionRawSeqRD_t& pollAndWaitForMsgRef(std::uint16_t tag, std::chrono::milliseconds timeout);
    void checkReplyType(const SessionRawSeqRD_t& message, std::uint16_t expected) const;
    void getDoubleIntegerData(const char* path, double* doubleValue, std::int64_t* integerValue);
    // The replies of a set request: the count of nodes set (none: QOAPINotFoundException), then one value
    // record per node, each handed to `checkValue`.
    void awaitSetReplies(std::uint16_t tag, const std::function<void(ReplyReader&)>& checkValue);

    // ---- events, vector write and synchronisation (ConnectionStatePoll.cpp, ConnectionStateSync.cpp,
    //      ConnectionStateVectorWrite.cpp) ----
    void sync() override;
    void echoDevice(const char* device) override;
    void poll(QOEvent* event, std::int32_t timeoutMilliseconds) override;
    void poll(QOEvent* event, std::int32_t timeoutMilliseconds, const EventPathFilter& wanted) override;
    int receiveHandle() const override;
    void vectorWriteBlock(const std::string& path, const QOVectorData* block) override;
    void vectorWriteGetStatus(const std::string& path, QOVectorWriteStatus_enum& status) override;
    void vectorWrite(const std::string& path, const void* data, QOVectorElementType_enum type,
                     std::uint64_t count) override;

    // Queues one vector block with a new tag; neither flushes nor waits.
    void vectorWriteSendBlock(const std::string& path, const QOVectorData* block);
    // The legacy server's synchronisation: waits until every device reports the echo value back.
    void waitResponseKX2(const std::vector<std::string>& devices, std::uint32_t echoValue);

private:
    void pollEvents(QOEvent* event, std::int32_t timeoutMilliseconds, const EventPathFilter* wanted);
    // True when the message filled the event.
    bool takeEvent(SessionRawSeqRD_t& message, QOEvent& event, MessageCursor& cursor,
                   const EventPathFilter* wanted);
    bool deliverPendingScopeData(QOEvent& event, const EventPathFilter* wanted);
    void synchroniseWithServer();
    void echoSynchronise(const std::vector<std::string>& devices);
    // Takes the acknowledgements of vector blocks in tag order, from `expected` up to (not including)
    // `end`; returns the next tag still expected.
    std::uint16_t collectAcknowledgements(std::uint16_t expected, std::uint16_t end);
    // ---- end of events, vector write and synchronisation ----

private:
    // The tag of the next request: counts up, wraps, never 0.
    std::uint16_t nextTag();
    // Sends the send buffer as one message of this type with a new tag; returns the tag.
    std::uint16_t sendRequest(std::uint16_t type);
    // Sends the send buffer as a request and returns its reply of the expected type.
    SessionRawSeqRD_t& request(std::uint16_t type, std::uint16_t expectedReply,
                               std::chrono::milliseconds timeout);
    SessionRawSeqRD_t& awaitReply(std::uint16_t tag, std::uint16_t expectedReply);
    // Awaits the announcement reply (6) of a get and checks that it announces exactly one value.
    std::uint16_t requestSingleValue(std::uint16_t type, const char* path);
    void sendNoReplyRequest(std::uint16_t type, const char* path, std::uint32_t requestId);
    void dropSession();

    std::weak_ptr<CancelCallback> owner_;
    QOAPIVersion_enum apiLevel_ = QO_API_LEVEL_1;
    std::shared_ptr<IOSessionRaw> session_;
    std::pmr::unsynchronized_pool_resource messagePool_;
    MessageQueue messages_{&messagePool_};
    MessageCursor replyCursor_;
    MessageCursor pollCursor_;
    std::vector<std::uint8_t> sendBuffer_;
    std::uint16_t tagCounter_ = 0;
    Clock clock_;
    std::map<std::string, std::shared_ptr<ScopeFramesTracker>, std::less<>> scopeTrackers_;
    bool legacyServer_ = false;
    ClientTimeouts timeouts_;
};

}  // namespace kelvor
