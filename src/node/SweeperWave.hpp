#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "node/EventStatistics.hpp"
#include "node/ModuleWaveHeader.hpp"

namespace kelvor {

// One sweep of one recorded signal: for every sweep point a set of named signals.
struct CoreSweeperWave : ModuleWaveHeader {
    enum SweepResultType_enum : uint8_t {
        SWEEP_RESULT_VALUE = 0,
        SWEEP_RESULT_DEMOD = 1,
        SWEEP_RESULT_IMPEDANCE = 2,
    };

    CoreSweeperWave() = default;
    // Raises QOAPIException "Unknown type for sweeper wave." for any other type.
    CoreSweeperWave(SweepResultType_enum type, uint64_t samplecount, uint8_t flags, uint8_t sweepmode,
                    uint8_t bandwidthmode);

    std::vector<double>& getSignal(const std::string& name) { return lookupSignal(doubleSignals, name); }
    const std::vector<double>& getSignal(const std::string& name) const {
        return lookupSignal(doubleSignals, name);
    }
    // The integer counterpart of getSignal; a missing name gives zeros.
    std::vector<uint64_t>& getSignalChecked(const std::string& name) {
        return lookupSignal(uintSignals, name);
    }

    void setDoubleSignal(const std::string& name, double value, uint64_t index);
    void setUintSignal(const std::string& name, uint64_t value, uint64_t index);

    void fillValueSignals(uint64_t timestamp, double grid, double bandwidth,
                          const std::vector<EventStatistics>& statistics, uint64_t index);
    void fillDemodSignals(uint64_t timestamp, double grid, double bandwidth,
                          const std::vector<EventStatistics>& statistics, double tc, double tcmeas,
                          double settling, uint64_t settimestamp, uint64_t nexttimestamp, uint64_t index);
    void fillImpedanceSignals(uint64_t timestamp, double grid, double bandwidth,
                              const std::vector<EventStatistics>& statistics, double tc, double tcmeas,
                              double settling, uint64_t settimestamp, uint64_t nexttimestamp, uint64_t index);

    // Unwraps a phase signal across points in index order; entries not yet measured (NaN) are passed over.
    void unwrap(const std::string& name);

    // Combines data signal D with the same signal of a reference sweep, interpolated onto this grid:
    // 1 ratio, 2 in-phase and 3 quadrature part of the complex ratio, 4 difference.
    void applyReference(const CoreSweeperWave& reference, const std::string& gridName,
                        const std::string& dataName, int mode);

    uint8_t sweepmode = 0;
    uint8_t bandwidthmode = 0;
    DoubleSignalMap doubleSignals;
    UintSignalMap uintSignals;

private:
    void fillPointHeader(uint64_t timestamp, double grid, double bandwidth,
                         const std::vector<EventStatistics>& statistics, double tc, double tcmeas,
                         double settling, uint64_t settimestamp, uint64_t nexttimestamp, uint64_t index);
    void fillQuantity(const std::string& name, const std::vector<EventStatistics>& statistics, uint64_t which,
                      uint64_t index);
};

// Linear interpolation of values over an ascending grid; NaN outside the grid.
double interpolate(const std::vector<double>& grid, const std::vector<double>& values, double x);

}  // namespace kelvor
