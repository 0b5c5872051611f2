/*
 * Ties the parts of one simulated instrument to its nodes in the tree and keeps them on one device
 * clock, counted in ticks. Construction moves the description's nodes into the tree before
 * building the parts that work on them. Afterwards writes arrive through followSetting() and
 * vectorWritten(), and time passes through controlTurn(), streamTurn() and statusTurn(), which
 * take `now` in ticks. All five return changed nodes to the caller.
 */
#include "sim/SimulatedInstrument.hpp"

#include "sim/ArithmeticUnits.hpp"
#include "sim/AuxOutputs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvor {

namespace {

constexpr double defaultClockBase = 210e6;

// Stamps each node, adjusts its time constants and moves it into the tree, so `description.nodes`
// holds only moved-from nodes afterwards. Returns the clock rate in ticks per second: the
// clockbase node's value, or the default when the description has none.
double addNodes(SimNodeTree& tree, const SimDeviceIdentity& identity, SimDeviceDescription& description,
                std::uint64_t now) {
    double clockBase = defaultClockBase;
    const SimTimeConstants timeConstants(identity.deviceType);
    for (auto& node : description.nodes) {
        node.timestamp = now;
        timeConstants.apply(node);
        if (node.path == "/" + identity.serial + "/clockbase") {
            clockBase = node.asDouble();
        }
        tree.add(std::move(node));
    }
    return clockBase;
}

}  // namespace

// Members are initialised in the order the header declares them, and later ones rely on it:
// addNodes() fills the tree and yields clockBase_, which streams_ and awgs_ then receive.
// Declaring either above clockBase_ would hand it an unset rate. With no interfaces listed the
// instrument starts disconnected.
SimulatedInstrument::SimulatedInstrument(SimDeviceIdentity identity, SimDeviceDescription description,
                                         SimNodeTree& tree, std::chrono::steady_clock::time_point epoch,
                                         std::uint64_t seed, std::uint64_t clockStart)
    : identity_(std::move(identity)),
      interfaces_(description.interfaces),
      activeInterface_(interfaces_.empty() ? std::string() : interfaces_.front()),
      tree_(tree),
      clockStart_(clockStart),
      clockBase_(addNodes(tree, identity_, description, clockStart)),
      epoch_(epoch),
      streams_(tree, identity_.serial, clockBase_, seed),
      timeConstants_(identity_.deviceType),
      awgs_(tree, identity_.serial, clockBase_),
      calibrations_(tree, identity_.serial),
      plls_(deviceFamilyOf(identity_.deviceType) == "KX2" ? 1.0 : -1.0) {}

bool SimulatedInstrument::supportsInterface(const std::string& name) const {
    return std::any_of(interfaces_.begin(), interfaces_.end(),
                       [&](const std::string& known) { return known == name; });
}

// Adds whole ticks to clockStart_: at 210 MHz, half a second adds 105,000,000. A moment before the
// epoch counts as the epoch, because a negative double has no valid conversion to an unsigned
// count.
std::uint64_t SimulatedInstrument::ticks(std::chrono::steady_clock::time_point at) const {
    const double seconds = std::chrono::duration<double>(at - epoch_).count();
    return clockStart_ + static_cast<std::uint64_t>(std::max(0.0, seconds) * clockBase_);
}

// The first part to report followers ends the search: AWG cores, then calibrations, and the echo
// only when neither has any.
std::vector<SimNode*> SimulatedInstrument::followSetting(const SimNode& changed, std::uint64_t now) {
    if (std::vector<SimNode*> followers = awgs_.followSetting(changed, now); !followers.empty()) {
        return followers;
    }
    if (std::vector<SimNode*> followers = calibrations_.followSetting(changed, now); !followers.empty()) {
        return followers;
    }
    if (changed.path != "/" + identity_.serial + "/status/echowrite") {
        return {};
    }
    SimNode* echo = tree_.find("/" + identity_.serial + "/status/echoread");
    if (echo == nullptr) {
        return {};
    }
    echo->integerValue = changed.asInteger();
    echo->timestamp = now;
    return {echo};
}

// Unlike in followSetting(), both parts are always asked and their followers joined.
std::vector<SimNode*> SimulatedInstrument::vectorWritten(const SimNode& data, std::uint64_t now) {
    std::vector<SimNode*> followers = awgs_.imageWritten(data, now);
    for (SimNode* follower : calibrations_.followSetting(data, now)) {
        followers.push_back(follower);
    }
    return followers;
}

namespace {

// The bit of signal input 0's overflow in the status word, by family.
std::uint64_t inputOverflowBit(const std::string& deviceType) {
    return deviceFamilyOf(deviceType) == "KX2" ? 6 : 0;
}

// Writes a reading; true when it changed.
bool setReading(SimNode* node, double value, std::uint64_t now) {
    // Callers may pass the result of find() directly, since a missing node counts as unchanged.
    // Integer nodes compare after rounding: 63.5 is stored as 64, and a following 63.6 is no
    // change.
    if (node == nullptr) {
        return false;
    }
    if (node->kind == SimNodeKind::integerValue) {
        const auto integer = static_cast<std::int64_t>(std::lround(value));
        if (node->integerValue == integer) {
            return false;
        }
        node->integerValue = integer;
    } else {
        if (node->doubleValue == value) {
            return false;
        }
        node->doubleValue = value;
    }
    node->timestamp = now;
    return true;
}

}  // namespace

std::vector<SimNode*> SimulatedInstrument::controlTurn(std::uint64_t now, const InstrumentStreams::EventSink& emit) {
    return pids_.advance(tree_, "/" + identity_.serial + "/", now, clockBase_, streams_.demodValues(), emit);
}

std::vector<SimNode*> SimulatedInstrument::streamTurn(std::uint64_t now, const InstrumentStreams::EventSink& emit) {
    std::vector<SimNode*> changed = plls_.advance(tree_, "/" + identity_.serial + "/", now, clockBase_);
    streams_.stream(now, emit, &plls_);
    return changed;
}

std::vector<SimNode*> SimulatedInstrument::statusTurn(std::uint64_t now) {
    if (now < nextStatus_) {
        return {};
    }
    std::vector<SimNode*> changed = awgs_.turn(now);
    // Counted from this turn, not from when it was due, so a late turn delays the next one instead
    // of causing a burst. At 210 MHz the interval is 21,000,000 ticks.
    nextStatus_ = now + static_cast<std::uint64_t>(statusInterval * clockBase_);
    const std::string root = "/" + identity_.serial + "/";
    if (SimNode* time = tree_.find(root + "status/time"); time != nullptr) {
        time->integerValue = static_cast<std::int64_t>(now);
        time->timestamp = now;
        changed.push_back(time);
    }
    SimNode* rangeNode = tree_.find(root + "sigins/0/range");
    // The lower bound keeps a range of 0 from dividing by zero.
    const double range = rangeNode != nullptr ? std::max(rangeNode->asDouble(), 1e-12) : 1.0;
    const double relative = streams_.signalInputPeak() / range;
    // Judged before the clamp: a peak of 1.5 on a range of 1 raises the overflow, while the
    // extremes show -1 and 1 and the converter readings -127 and 127.
    const bool overflow = relative > 1.0;
    const double shown = std::min(relative, 1.0);
    for (const auto& [path, value] : {std::pair{"sigins/0/min", -shown}, {"sigins/0/max", shown},
                                      {"status/adc0min", -127.0 * shown}, {"status/adc0max", 127.0 * shown}}) {
        SimNode* node = tree_.find(root + path);
        if (setReading(node, value, now)) {
            changed.push_back(node);
        }
    }
    if (SimNode* flags = tree_.find(root + "status/flags/binary"); flags != nullptr) {
        // Other flags in the word are kept: with bit 6, a word of 3 becomes 67 on overflow and 3
        // again afterwards.
        const std::int64_t bit = std::int64_t{1} << inputOverflowBit(identity_.deviceType);
        const std::int64_t word = overflow ? (flags->integerValue | bit) : (flags->integerValue & ~bit);
        if (setReading(flags, static_cast<double>(word), now)) {
            changed.push_back(flags);
        }
    }
    const auto demods = streams_.demodValues();
    for (SimNode* aux : updateAuxOutputs(tree_, root, demods, now)) {
        changed.push_back(aux);
    }
    for (SimNode* result : updateArithmeticUnits(tree_, root, demods, now)) {
        changed.push_back(result);
    }
    for (SimNode* boxcar : streams_.updateBoxcars(now)) {
        changed.push_back(boxcar);
    }
    for (SimNode* frequency : streams_.updateDemodFrequencies(now)) {
        changed.push_back(frequency);
    }
    return changed;
}

}  // namespace kelvor
