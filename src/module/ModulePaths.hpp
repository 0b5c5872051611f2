#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "module/DemodSweepInfo.hpp"

namespace kelvor {

class DAQConnection;

// "demods/0/sample" on "dev123" gives "/dev123/demods/0/sample"; an absolute path stays. Lower case.
std::string expandRelativePath(const std::string& relativePath, const std::string& device);
// The first path component ("dev123" of "/dev123/demods/0/sample"); empty without a further "/".
std::string extractDeviceFromPath(const std::string& path);
// The demodulator numbers the instrument lists; a name that is no number raises.
std::vector<int64_t> listDemodIndices(DAQConnection& connection, const std::string& device);

using DemodIndexHandler = std::function<void(DemodSweepInfos& records, uint64_t index)>;
using AllDemodsHandler =
    std::function<void(DemodSweepInfos& records, DAQConnection& connection, const std::string& device)>;

// Calls `perIndex` for a path naming one demodulator ("/dev1/demods/2/sample"), `all` for one naming all
// ("/dev1/demods/*/sample", "/dev1/demods/2", "*"), and appends the named indices; other paths do nothing.
void expandDemodPath(const std::string& path, DemodSweepInfos& records, std::vector<uint64_t>& indices,
                     DAQConnection& connection, const std::string& device, const DemodIndexHandler& perIndex,
                     const AllDemodsHandler& all);

// Grows the list when needed.
void markDemod(DemodSweepInfos& records, uint64_t index);
// Raises std::out_of_range for a listed demodulator beyond the records.
void markAllDemods(DemodSweepInfos& records, DAQConnection& connection, const std::string& device);
void clearDemod(DemodSweepInfos& records, uint64_t index);
void clearAllDemods(DemodSweepInfos& records);

}  // namespace kelvor
