#pragma once

#include "sim/SimNode.hpp"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kelvor {

// Who a simulated instrument is: chosen on the command line.
struct SimDeviceIdentity {
    std::string serial;      // "dev1001"
    std::string deviceType;  // "KX2LI", "JXRAWG", ...
    std::vector<std::string> options;
};

// The node tree of one instrument as its family file describes it.
struct SimDeviceDescription {
    std::vector<std::string> interfaces;  // "USB", "1GbE", ... in the order the file names them
    std::vector<SimNode> nodes;           // absolute paths below "/" + serial
};

// The family file that describes a device type: "KX2" for KX2LI, KX2IS, KX2PLL; "JXR"; "RQ".
// Raises std::invalid_argument for a type of no known family.
std::string deviceFamilyOf(const std::string& deviceType);

// Reads a family file. Format, one node per line ('#' starts a comment):
//     [CONDITION ...] PATH KIND ACCESS [VALUE [MIN MAX]]
//     @interfaces NAME,NAME
// PATH is relative to the device and may hold ranges such as demods/{0..7}/rate, which make one node
// per index. KIND is double, int, bytes, demod, auxin, dio, scope, pwa, impedance, treechanged or
// vector:TYPE (TYPE an element type code 0-6). ACCESS is rw (a client may set it) or r. VALUE is the
// start value: a number, or for bytes the rest of the line, where ${serial}, ${devtype} and ${options}
// are replaced and \n is a line feed. MIN and MAX clamp numeric settings. A line that starts with
// [NAME ...] is read only when the device type or one of its options is among the names.
// Raises std::runtime_error naming the file and line of an error.
SimDeviceDescription readDeviceFile(std::istream& in, const std::string& fileName,
                                    const SimDeviceIdentity& identity);
SimDeviceDescription readDeviceFile(const std::filesystem::path& file, const SimDeviceIdentity& identity);

}  // namespace kelvor
