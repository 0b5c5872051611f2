#pragma once

#include "sim/SimNodeTree.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// What an instrument's impedance units make of the calibration documents they receive (imps/N/calib/user/
// data and imps/N/calib/internal/data): a document of the node's kind (MODE "INTERNAL" for the internal
// node, any other mode for the user node) with at least one measured trace is valid;
// "valid" follows, and "info" names the calibration by its TIME and COMMENT, or says that there is none or
// that it cannot be used. A write of 1 to calib/internal/store stores the unit's valid documents: the node
// returns to 0 and their info texts say "(stored)". Used on the simulator's I/O thread only, like its tree.
class SimImpedanceCalibrations {
public:
    SimImpedanceCalibrations(SimNodeTree& tree, std::string serial);

    // After a client set a node or completed a vector write; returns the nodes that followed.
    std::vector<SimNode*> followSetting(const SimNode& changed, std::uint64_t now);

private:
    void documentWritten(const std::string& calib, bool internal, const std::string& document, std::uint64_t now,
                         std::vector<SimNode*>& changed);
    void store(const std::string& calib, std::uint64_t now, std::vector<SimNode*>& changed);
    void setNode(const std::string& path, std::int64_t value, std::uint64_t now, std::vector<SimNode*>& changed);
    void setNode(const std::string& path, const std::string& text, std::uint64_t now,
                 std::vector<SimNode*>& changed);

    SimNodeTree& tree_;
    std::string prefix_;  // "/dev1001/imps/"
};

}  // namespace kelvor
