/*
 * Holds a simulated data server's node tree and instruments, and decides what a client sees and
 * may change. Reads go through resolve or list, which hide the nodes of disconnected or dropped
 * instruments. Writes go through set, which converts and clamps the value, lets the owning
 * instrument adjust it and collects the changed nodes. Connecting, disconnecting, a new status and
 * a drop end in publishDeviceList, which rewrites the device nodes and adds them to the same kind
 * of list, for the caller to pass on.
 */
#include "sim/SimServerModel.hpp"

#include "sim/SimWire.hpp"

#include "sim/SimJson.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

SimNode serverNode(const std::string& path, SimNodeKind kind) {
    SimNode node;
    node.path = path;
    node.kind = kind;
    return node;
}

}  // namespace

SimServerModel::SimServerModel(std::vector<std::pair<SimDeviceIdentity, SimDeviceDescription>> devices,
                               std::uint32_t revision, std::chrono::steady_clock::time_point epoch,
                               std::uint64_t clockStart)
    : epoch_(epoch), clockStart_(clockStart) {
    // Seeds count up from 1 in the order of the devices, so the same device list gets the same
    // seeds on each run.
    std::uint64_t seed = 1;
    for (auto& [identity, description] : devices) {
        instruments_.push_back(std::make_unique<SimulatedInstrument>(
            std::move(identity), std::move(description), tree_, epoch, seed++, clockStart));
    }
    auto& clockBase = tree_.add(serverNode("/qo/clockbase", SimNodeKind::doubleValue));
    clockBase.doubleValue = serverClockBase;
    tree_.add(serverNode("/qo/about/revision", SimNodeKind::integerValue)).integerValue = revision;
    tree_.add(serverNode("/qo/devices", SimNodeKind::bytesValue));
    tree_.add(serverNode("/qo/devices/connected", SimNodeKind::bytesValue));
    tree_.add(serverNode("/qo/devices/visible", SimNodeKind::bytesValue));
    tree_.add(serverNode(treeChangedPath, SimNodeKind::treeChanged));
    // The device nodes must be in the tree by now, since publishDeviceList looks them up and
    // writes to them unchecked. The list of changes is thrown away: nobody can be subscribed
    // during construction.
    std::vector<SimNode*> ignored;
    publishDeviceList(ignored);
}

SimulatedInstrument* SimServerModel::instrument(const std::string& serial) {
    // The serial is brought to the form normalisePath gives, less the first character, before it
    // is compared.
    const auto wanted = normalisePath(serial).substr(1);
    for (auto& instrument : instruments_) {
        if (instrument->serial() == wanted) {
            return instrument.get();
        }
    }
    return nullptr;
}

// Takes the first path element as the serial. In "/dev1/demods/0" the second slash is at index 5,
// so the 4 characters from index 1 give "dev1". A path with no second slash is used to its end.
SimulatedInstrument* SimServerModel::instrumentOf(const SimNode& node) {
    const auto end = node.path.find('/', 1);
    return instrument(node.path.substr(1, end == std::string::npos ? std::string::npos : end - 1));
}

// Half a second after the epoch this gives clockStart_ + 105000000. The epoch must not lie in the
// future, as a negative count does not convert to an unsigned one.
std::uint64_t SimServerModel::now() const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
    return clockStart_ + static_cast<std::uint64_t>(seconds * serverClockBase);
}

std::uint64_t SimServerModel::timestampFor(const SimNode& node) {
    const SimulatedInstrument* owner = instrumentOf(node);
    return owner ? owner->ticks(std::chrono::steady_clock::now()) : now();
}

bool SimServerModel::visible(const SimNode& node) {
    const SimulatedInstrument* owner = instrumentOf(node);
    return owner == nullptr || (owner->connected() && !dropped(*owner));
}

std::vector<SimNode*> SimServerModel::resolve(const std::string& path) {
    auto nodes = tree_.resolve(path);
    std::erase_if(nodes, [&](const SimNode* node) { return !visible(*node); });
    return nodes;
}

std::string SimServerModel::list(const std::string& path, std::uint32_t flags) {
    return tree_.list(path, flags, [&](const SimNode& node) { return visible(node); });
}

// Each refusal returns before anything is stored, so a refused write leaves the node, its time
// stamp and `changed` as they were.
std::uint16_t SimServerModel::set(SimNode& node, const SimSetValue& value, std::vector<SimNode*>& changed,
                                  bool asInstrument, std::optional<std::chrono::steady_clock::time_point> at) {
    // A write by the instrument itself passes over both the read-only flag and the refusals set
    // with failWrites.
    if (!asInstrument && (!node.writable || failingWrites_.count(normalisePath(node.path)) != 0)) {
        return simresult::readOnly;
    }
    const bool numeric = !std::holds_alternative<std::string>(value);
    auto clamp = [&](double v) {
        // A missing bound counts as infinite, so a node may be limited on one side only.
        return std::clamp(v, node.minimum.value_or(-INFINITY), node.maximum.value_or(INFINITY));
    };
    switch (node.kind) {
        case SimNodeKind::doubleValue:
            if (!numeric) {
                return simresult::typeMismatch;
            }
            node.doubleValue = clamp(std::holds_alternative<double>(value)
                                         ? std::get<double>(value)
                                         : static_cast<double>(std::get<std::int64_t>(value)));
            break;
        case SimNodeKind::integerValue:
            if (!numeric) {
                return simresult::typeMismatch;
            }
            if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                node.integerValue = static_cast<std::int64_t>(clamp(static_cast<double>(*integer)));
            } else {
                // Clamped first, then rounded with halves away from zero: 2.5 becomes 3, and 12.7
                // with a maximum of 10 becomes 10.
                node.integerValue = std::llround(clamp(std::get<double>(value)));
            }
            break;
        case SimNodeKind::bytesValue:
            if (numeric) {
                return simresult::typeMismatch;
            }
            node.bytes = std::get<std::string>(value);
            break;
        default:
            return simresult::typeMismatch;
    }
    SimulatedInstrument* owner = instrumentOf(node);
    if (owner != nullptr) {
        // Comes after the clamping and before the node is reported; `changed` holds pointers, so
        // whoever reads it finds the adjusted value.
        owner->adjustSetting(node);
    }
    // `at` counts only for an instrument's node, on that instrument's clock; the server's own
    // nodes take the present time.
    node.timestamp = owner != nullptr && at ? owner->ticks(*at) : timestampFor(node);
    changed.push_back(&node);
    if (owner != nullptr) {
        // Followers are worked out from the stored, adjusted value and the time stamp of the
        // write, and stand after the written node in `changed`.
        for (SimNode* follower : owner->followSetting(node, node.timestamp)) {
            changed.push_back(follower);
        }
    }
    return simresult::success;
}

std::uint16_t SimServerModel::connectDevice(const std::string& serial, const std::string& interface,
                                            std::vector<SimNode*>& changed) {
    SimulatedInstrument* target = instrument(serial);
    if (target == nullptr) {
        return simresult::deviceNotVisible;
    }
    if (!target->supportsInterface(interface)) {
        return simresult::interfaceNotSupported;
    }
    // Asking again for the interface in use succeeds without a new device list, so `changed` stays
    // untouched. A different supported interface replaces the active one.
    if (target->activeInterface() != interface) {
        target->connect(interface);
        publishDeviceList(changed);
    }
    return simresult::success;
}

std::uint16_t SimServerModel::disconnectDevice(const std::string& serial, std::vector<SimNode*>& changed) {
    SimulatedInstrument* target = instrument(serial);
    if (target == nullptr) {
        return simresult::deviceNotFound;
    }
    // Disconnecting an instrument that is not connected also succeeds, and reports no change.
    if (target->connected()) {
        target->disconnect();
        publishDeviceList(changed);
    }
    return simresult::success;
}

// Rewrites and reports all three device nodes at each call, even where a text came out the same.
// Visible means not dropped here, so a disconnected instrument is still listed, unlike its nodes.
void SimServerModel::publishDeviceList(std::vector<SimNode*>& changed) {
    std::vector<std::string> connected, visible;
    for (const auto& instrument : instruments_) {
        if (dropped(*instrument)) {
            continue;
        }
        visible.push_back(instrument->serial());
        if (instrument->connected()) {
            connected.push_back(instrument->serial());
        }
    }
    // Read once, so that the three nodes carry the same time stamp.
    const auto at = now();
    const std::pair<const char*, std::string> texts[] = {{"/qo/devices", devicesJson()},
                                                         {"/qo/devices/connected", join(connected, ",")},
                                                         {"/qo/devices/visible", join(visible, ",")}};
    for (const auto& [path, text] : texts) {
        SimNode* node = tree_.find(path);
        node->bytes = text;
        node->timestamp = at;
        changed.push_back(node);
    }
}

std::string SimServerModel::devicesJson() {
    std::string json = "{";
    for (const auto& instrument : instruments_) {
        if (dropped(*instrument)) {
            continue;
        }
        // Tests the text and not the loop position: if the first instrument is dropped, the text
        // is still just "{" and the next entry gets no leading comma.
        if (json.size() > 1) {
            json += ",";
        }
        json += jsonString(instrument->serial()) + ":{";
        json += "\"DEVTYPE\":" + jsonString(instrument->identity().deviceType);
        json += ",\"OPTIONS\":" + jsonString(join(instrument->identity().options, "\n"));
        json += ",\"INTERFACES\":" + jsonString(join(instrument->interfaces(), ","));
        json += ",\"INTERFACE\":" + jsonString(instrument->activeInterface());
        json += ",\"STATUS\":" + jsonString(statusOf(*instrument));
        // A status set through setStatus also marks the instrument as unavailable: AVAILABLE is 0
        // while one is stored, whatever its text, and otherwise 1, even when connected.
        json += ",\"OWNER\":\"\",\"AVAILABLE\":" +
                std::string(statuses_.count(instrument->serial()) ? "0" : "1") + "}";
    }
    return json + "}";
}

std::string SimServerModel::statusOf(const SimulatedInstrument& instrument) const {
    // A status set by a test wins over the one derived from the connection.
    if (const auto status = statuses_.find(instrument.serial()); status != statuses_.end()) {
        return status->second;
    }
    return instrument.connected() ? "Connected" : "Available";
}

bool SimServerModel::dropped(const SimulatedInstrument& instrument) const {
    return dropped_.count(instrument.serial()) != 0;
}

bool SimServerModel::setStatus(const std::string& serial, const std::string& status,
                               std::vector<SimNode*>& changed) {
    if (instrument(serial) == nullptr) {
        return false;
    }
    if (status.empty()) {
        statuses_.erase(serial);
    } else {
        statuses_[serial] = status;
    }
    publishDeviceList(changed);
    return true;
}

bool SimServerModel::dropDevice(const std::string& serial, std::vector<SimNode*>& changed) {
    if (instrument(serial) == nullptr) {
        return false;
    }
    // Nothing takes a serial out of this set again, so a drop lasts as long as the model.
    dropped_.insert(serial);
    publishDeviceList(changed);
    return true;
}

// Only records the path; resolve does not look at it, so the code that answers a read has to ask
// readFails. Refused writes, in contrast, are enforced by set.
void SimServerModel::failReads(const std::string& path, bool fail) {
    if (fail) {
        failingReads_.insert(normalisePath(path));
    } else {
        failingReads_.erase(normalisePath(path));
    }
}

void SimServerModel::failWrites(const std::string& path, bool fail) {
    if (fail) {
        failingWrites_.insert(normalisePath(path));
    } else {
        failingWrites_.erase(normalisePath(path));
    }
}

bool SimServerModel::readFails(const std::string& path) const {
    return failingReads_.count(normalisePath(path)) != 0;
}

std::vector<SimServerModel::Announced> SimServerModel::announcedDevices() {
    std::vector<Announced> announced;
    for (const auto& instrument : instruments_) {
        if (!dropped(*instrument)) {
            // The order must follow the fields of Announced: all six are strings, so a swapped
            // pair would still compile. Interfaces are joined with commas, options with line
            // breaks.
            announced.push_back({instrument->serial(), instrument->identity().deviceType,
                                 join(instrument->interfaces(), ","), instrument->activeInterface(),
                                 statusOf(*instrument), join(instrument->identity().options, "\n")});
        }
    }
    return announced;
}

}  // namespace kelvor
