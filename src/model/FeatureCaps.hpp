#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvor {

// The named capabilities of one instance of an instrument unit ("fulldemod", "adcselect", ...).
class FeatureCaps {
public:
    // Raises QOAPIException "Capability not defined." for a name the instance does not hold.
    uint64_t getCap(const std::string& name) const;
    bool hasCap(const std::string& name) const { return caps_.contains(name); }
    // Replaces the value of a capability the instance already holds.
    void setCap(const std::string& name, uint64_t value) { caps_[name] = value; }
    void removeCap(const std::string& name) { caps_.erase(name); }
    // Every capability in name order.
    const std::map<std::string, uint64_t>& getCaps() const { return caps_; }

private:
    std::map<std::string, uint64_t> caps_;
};

}  // namespace kelvor
