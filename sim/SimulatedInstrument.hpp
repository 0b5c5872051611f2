#pragma once

#include "sim/DeviceFile.hpp"
#include "sim/ImpedanceCalibrations.hpp"
#include "sim/InstrumentStreams.hpp"
#include "sim/SimAwgCores.hpp"
#include "sim/SimNodeTree.hpp"
#include "sim/SimOptions.hpp"
#include "sim/SimPids.hpp"
#include "sim/SimPll.hpp"
#include "sim/SimTimeConstants.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// One simulated instrument: its identity, its nodes in the server's tree, its clock and its streams.
class SimulatedInstrument {
public:
    // clockStart: the device clock's ticks at the epoch. High by default, as on an instrument that has
    // been running for a while, so that shots reaching back before the simulator's start still have
    // valid time stamps.
    SimulatedInstrument(SimDeviceIdentity identity, SimDeviceDescription description, SimNodeTree& tree,
                        std::chrono::steady_clock::time_point epoch, std::uint64_t seed,
                        std::uint64_t clockStart = SimOptions::defaultClockStart);

    const SimDeviceIdentity& identity() const { return identity_; }
    const std::string& serial() const { return identity_.serial; }
    const std::vector<std::string>& interfaces() const { return interfaces_; }
    bool supportsInterface(const std::string& name) const;

    bool connected() const { return !activeInterface_.empty(); }
    const std::string& activeInterface() const { return activeInterface_; }
    void connect(const std::string& interface) { activeInterface_ = interface; }
    void disconnect() { activeInterface_.clear(); }

    double clockBase() const { return clockBase_; }
    // Device clock ticks at a moment of the host's steady clock.
    std::uint64_t ticks(std::chrono::steady_clock::time_point at) const;

    InstrumentStreams& streams() { return streams_; }
    SimPids& pids() { return pids_; }
    SimAwgCores& awgs() { return awgs_; }

    // Lets nodes that follow a setting change with it (the echo node); returns them.
    std::vector<SimNode*> followSetting(const SimNode& changed, std::uint64_t now);
    // After a vector write completed on the node (an AWG image, a calibration document); returns the nodes
    // that followed.
    std::vector<SimNode*> vectorWritten(const SimNode& data, std::uint64_t now);
    // Turns a written value into the one the instrument applies (time constants to its codes).
    void adjustSetting(SimNode& written) const { timeConstants_.apply(written); }
    // Every status interval: the status time ticks, and the input extremes and the overflow bit follow the
    // modelled input against its range. Returns the nodes that changed.
    std::vector<SimNode*> statusTurn(std::uint64_t now);

    // Every stream turn, first: the phase-locked loops run up to now, then every stream emits what fell due,
    // its demodulator samples at the loops' frequencies of their times. Returns the nodes the loops changed.
    std::vector<SimNode*> streamTurn(std::uint64_t now, const InstrumentStreams::EventSink& emit);

    // Every stream turn: the PID controllers run up to now and stream their errors. Returns the nodes that
    // changed.
    std::vector<SimNode*> controlTurn(std::uint64_t now, const InstrumentStreams::EventSink& emit);

    static constexpr double statusInterval = 0.1;  // seconds

private:
    SimDeviceIdentity identity_;
    std::vector<std::string> interfaces_;
    std::string activeInterface_;
    SimNodeTree& tree_;
    std::uint64_t clockStart_;
    double clockBase_;
    std::chrono::steady_clock::time_point epoch_;
    InstrumentStreams streams_;
    SimTimeConstants timeConstants_;
    SimAwgCores awgs_;
    SimImpedanceCalibrations calibrations_;
    std::uint64_t nextStatus_ = 0;
    SimPlls plls_;
    SimPids pids_;
};

}  // namespace kelvor
