#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

class DAQConnection;

// What the session dialog asks of the session's data-server connection. Errors are raised as the
// connection raises them (QOException and its kin).
class DataServerAccess {
public:
    virtual ~DataServerAccess() = default;

    virtual bool isConnected() const = 0;
    // The server is connected but its answer is late: every request would wait for its time-out.
    virtual bool answersLate() const = 0;
    virtual std::string host() const = 0;
    virtual std::uint16_t port() const = 0;
    virtual std::int32_t apiLevel() const = 0;
    virtual std::vector<std::string> listNodes(const std::string& path, std::uint32_t flags) = 0;
    virtual std::string readText(const std::string& path) = 0;
    virtual void connectDevice(const std::string& serial, const std::string& interface) = 0;
    virtual void disconnectDevice(const std::string& serial) = 0;
};

// The access through a session's DAQConnection.
class DaqDataServerAccess : public DataServerAccess {
public:
    explicit DaqDataServerAccess(DAQConnection& daqConnection) : connection(daqConnection) {}

    bool isConnected() const override;
    bool answersLate() const override;
    std::string host() const override;
    std::uint16_t port() const override;
    std::int32_t apiLevel() const override;
    std::vector<std::string> listNodes(const std::string& path, std::uint32_t flags) override;
    std::string readText(const std::string& path) override;
    void connectDevice(const std::string& serial, const std::string& interface) override;
    void disconnectDevice(const std::string& serial) override;

private:
    DAQConnection& connection;
};

}  // namespace kelvor
