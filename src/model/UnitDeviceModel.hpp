#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

enum class DeviceFamily { kx2, jxr, rq, other };

// What the unit calculator reads of the connected instrument: its identity, how many units of each kind it
// has, and the capabilities that fix inputs. Filled from the device model after feature detection.
struct UnitDeviceModel {
    std::string serial;
    std::string deviceType;
    DeviceFamily family = DeviceFamily::other;
    uint32_t sigins = 0;
    uint32_t currins = 0;
    uint32_t triggers = 0;
    uint32_t auxouts = 0;
    uint32_t pwainputs = 0;
    uint32_t boxcars = 0;
    uint32_t pwaoutputs = 0;
    uint32_t pids = 0;
    uint32_t aucarts = 0;
    uint32_t aupolars = 0;
    uint32_t imps = 0;
    // One entry per demodulator (all of them): the input of a demodulator whose "adcselect" capability
    // fixes it, or nothing when the instrument's select decides.
    std::vector<std::optional<int64_t>> demodFixedInputs;
    // One entry per aux input: its number of channels ("auxinchannels").
    std::vector<uint32_t> auxinChannels;
    // One entry per external reference: the demodulator it drives ("extrefdemod").
    std::vector<uint64_t> extrefDemods;
};

}  // namespace kelvor
