/*
 * Keeps one entry per serial: connecting first removes an existing entry, then appends, so a
 * reconnected device moves to the end.
 */
#include "daq/DeviceJournal.hpp"

#include <vector>

#include <boost/algorithm/string/predicate.hpp>

namespace kelvor {

void DeviceJournal::connected(const std::string& serial, const std::string& interface) {
    disconnected(serial);
    entries_.push_back({serial, interface});
}

void DeviceJournal::disconnected(const std::string& serial) {
    std::erase_if(entries_, [&](const Entry& entry) { return boost::iequals(entry.serial, serial); });
}

}  // namespace kelvor
