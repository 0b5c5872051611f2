#pragma once

#include "client/QOAPIVersion.hpp"
#include "client/QOEvent.hpp"  // events, vector write and synchronisation

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

class CancelCallback;

// The client end of one data-server session: synchronous request/reply operations on the caller's thread.
// One thread at a time; the facade that owns it serialises the calls.
class ConnectionState {
public:
    enum SetValueMode_enum : std::int32_t {
        SET_ACKNOWLEDGED = 0,  // wait for the server's acknowledgement
        SET_SYNCHRONISED = 1,  // the server's synchronised set requests, acknowledged
        SET_NO_WAIT = 2,       // send and return; the acknowledgement is dropped by the next poll
    };

    virtual ~ConnectionState() = default;

    virtual void reset() = 0;
    virtual void setOwner(const std::shared_ptr<CancelCallback>& owner) = 0;
    // host null: "localhost"; port 0: 8005.
    virtual void connect(const char* host, std::uint16_t port, QOAPIVersion_enum level) = 0;
    virtual bool isConnected() const = 0;
    virtual QOAPIVersion_enum getAPILevel(QOAPIVersion_enum& level) const = 0;
    virtual void disconnect() = 0;
    // The socket's descriptor, for a caller that waits for data itself (poll(2)); -1 when there is none.
    virtual int receiveHandle() const { return -1; }

    // The listing as zero-terminated text in the caller's buffer.
    virtual void listNodes(const char* path, char* buffer, std::uint32_t size, std::uint32_t flags) = 0;
    // The listing split into its lines.
    virtual void listNodes(const std::string& path, std::uint32_t flags, std::vector<std::string>& nodes) = 0;
    virtual void update() = 0;
    // parameters null: empty.
    virtual void connectDevice(const char* serial, const char* interface, const char* parameters) = 0;
    virtual void disconnectDevice(const char* serial) = 0;

    virtual void getDouble(const char* path, double& value) = 0;
    virtual void getInteger(const char* path, std::int64_t& value) = 0;
    virtual void getBinaryData(const char* path, std::uint8_t* buffer, std::uint32_t& length,
                               std::uint32_t size) = 0;
    virtual void getSample(const char* path, void* destination, std::uint64_t size,
                           std::uint16_t valueType) = 0;
    virtual void setDouble(const char* path, const double& value, SetValueMode_enum mode) = 0;
    virtual void setInteger(const char* path, const std::int64_t& value, SetValueMode_enum mode) = 0;
    virtual void setBinaryData(const char* path, const std::uint8_t* bytes, const std::uint32_t& length,
                               std::uint32_t unused, SetValueMode_enum mode) = 0;

    virtual void subscribe(const char* path, bool subscribe) = 0;
    virtual void asyncSubscribe(const char* path, bool subscribe, std::uint32_t requestId) = 0;
    // The value arrives later as an event for poll.
    virtual void getValueAsPollData(const char* path) = 0;
    virtual void asyncGetValueAsPollData(const char* path, std::uint32_t requestId) = 0;

    // ---- events, vector write and synchronisation (ConnectionStatePoll.cpp, ConnectionStateSync.cpp,
    //      ConnectionStateVectorWrite.cpp) ----
    // Accepts the paths an event may have; see the filtered poll.
    using EventPathFilter = std::function<bool(std::string_view path)>;

    // Returns when every event that arrived before the server's answer has been discarded.
    virtual void sync() = 0;
    // The same for one device (a legacy server is asked through the device's echo node).
    virtual void echoDevice(const char* device) = 0;
    // Fills the event with the next event, or leaves value type 0 when none came within the time-out. A
    // negative time-out (`kArrivedOnly`) takes only what has arrived, without waiting at all.
    static constexpr std::int32_t kArrivedOnly = -1;
    virtual void poll(QOEvent* event, std::int32_t timeoutMilliseconds) = 0;
    // Like poll, but takes only events whose path `wanted` accepts; the others stay for the next poll.
    virtual void poll(QOEvent* event, std::int32_t timeoutMilliseconds, const EventPathFilter& wanted) = 0;
    // Sends one block and waits for its acknowledgement.
    virtual void vectorWriteBlock(const std::string& path, const QOVectorData* block) = 0;
    virtual void vectorWriteGetStatus(const std::string& path, QOVectorWriteStatus_enum& status) = 0;
    // Writes a whole vector in blocks; returns when every block is acknowledged or the owner cancels.
    virtual void vectorWrite(const std::string& path, const void* data, QOVectorElementType_enum type,
                             std::uint64_t count) = 0;
    // ---- end of events, vector write and synchronisation ----
};

std::unique_ptr<ConnectionState> createConnectionState();

}  // namespace kelvor
