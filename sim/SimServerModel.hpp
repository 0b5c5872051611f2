#pragma once

#include "sim/SimNodeTree.hpp"
#include "sim/SimulatedInstrument.hpp"
#include "sim/VectorTransfer.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kelvor {

// A value a client writes to a node.
using SimSetValue = std::variant<double, std::int64_t, std::string>;

// The data the simulated server holds: its own /qo/ tree and the instruments, and the rules for
// reading and writing nodes.
class SimServerModel {
public:
    static constexpr double serverClockBase = 210e6;
    static constexpr const char* asyncReplyPath = "/qo/asyncreply";
    static constexpr const char* treeChangedPath = "/qo/treechanged";

    SimServerModel(std::vector<std::pair<SimDeviceIdentity, SimDeviceDescription>> devices,
                   std::uint32_t revision, std::chrono::steady_clock::time_point epoch,
                   std::uint64_t clockStart = SimOptions::defaultClockStart);

    SimNodeTree& tree() { return tree_; }
    std::vector<std::unique_ptr<SimulatedInstrument>>& instruments() { return instruments_; }
    SimulatedInstrument* instrument(const std::string& serial);
    // The instrument a node belongs to; null for the server's own nodes.
    SimulatedInstrument* instrumentOf(const SimNode& node);

    // Server clock ticks now (the /qo/ clock base).
    std::uint64_t now() const;
    // The present time on the clock a node's time stamps count: its instrument's, or the server's.
    std::uint64_t timestampFor(const SimNode& node);

    // Nodes of instruments that are not connected cannot be read, written or listed.
    bool visible(const SimNode& node);
    // The visible leaves a request path names; empty when it names none.
    std::vector<SimNode*> resolve(const std::string& path);
    std::string list(const std::string& path, std::uint32_t flags);

    // Writes a value to one node: 0, or the result code of the refusal. On success `changed` receives the
    // node and every node that followed it. The instrument itself (`asInstrument`) may change read-only
    // nodes too.
    // `at` is the moment of the write (now when not given).
    std::uint16_t set(SimNode& node, const SimSetValue& value, std::vector<SimNode*>& changed,
                      bool asInstrument = false,
                      std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);

    // Device connection requests: 0 or the result code of the refusal. `changed` as for set.
    std::uint16_t connectDevice(const std::string& serial, const std::string& interface,
                                std::vector<SimNode*>& changed);
    std::uint16_t disconnectDevice(const std::string& serial, std::vector<SimNode*>& changed);

    SimVectorAssembler& vectorAssembler(const SimNode& node) { return vectorAssemblers_[node.path]; }

    // Test controls. A status text replaces the one the device list derives ("Update in progress",
    // "upgrade device FW" ...); an empty text restores it. A dropped instrument leaves "/" and the device
    // lists as if unplugged. False for an unknown serial.
    bool setStatus(const std::string& serial, const std::string& status, std::vector<SimNode*>& changed);
    bool dropDevice(const std::string& serial, std::vector<SimNode*>& changed);
    // A dropped instrument is unplugged: it streams nothing, not even its status.
    bool dropped(const SimulatedInstrument& instrument) const;
    // Reads of the path fail until it is cleared.
    void failReads(const std::string& path, bool fail);
    bool readFails(const std::string& path) const;
    // A client's writes to the path are refused until it is cleared.
    void failWrites(const std::string& path, bool fail);

    // The instruments a data server announces, for discovery answers: serial, type, interfaces,
    // active interface, status, options.
    struct Announced {
        std::string serial, type, interfaces, activeInterface, status, options;
    };
    std::vector<Announced> announcedDevices();

private:
    void publishDeviceList(std::vector<SimNode*>& changed);
    std::string devicesJson();
    std::string statusOf(const SimulatedInstrument& instrument) const;

    SimNodeTree tree_;
    std::vector<std::unique_ptr<SimulatedInstrument>> instruments_;
    std::map<std::string, SimVectorAssembler> vectorAssemblers_;
    std::chrono::steady_clock::time_point epoch_;
    std::uint64_t clockStart_;
    std::map<std::string, std::string> statuses_;
    std::set<std::string> dropped_;
    std::set<std::string> failingReads_;
    std::set<std::string> failingWrites_;
};

}  // namespace kelvor
