/*
 * Keeps the signals of one plot group together with their common limit, and converts the group to
 * and from the settings tree. Saving puts placeholders in place of the device serial and the
 * owner's id; loading fills in the current ones and skips signals whose node the device does not
 * list. Removing or replacing a signal recomputes whether the group has active signals and resets
 * its canvas. A unit change takes two steps: mark it before the limit's unit changes, apply it
 * afterwards.
 */
#include "plot/SignalGroup.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/XmlDecode.hpp"
#include "plot/SignalGroupLimits.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <atomic>

namespace kelvor {

namespace {

// Event ids stay unique within a page however many sessions make them.
std::atomic<uint64_t> nextGroupEventNumber{0};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (!from.empty()) {
        boost::algorithm::replace_all(text, from, to);
    }
    return text;
}

}  // namespace

// Returns false only when the group is full and the signal is new. A signal already held is
// accepted, but its stored entry stays as it was; replaceSignal is the way to change one.
bool SignalGroup::addSignal(const PlotSignal& signal) {
    if (!signals.contains(signal) && signals.size() >= signalGroupLimits::kMaxSignalsPerGroup) {
        QO_LOG(logging::error) << "Signal group '" << name << "' is full; " << signal.pair.toString()
                               << " is left out.";
        return false;
    }
    signals.insert(signal);
    if (signal.active) {
        activeSignals = true;
        canvas.reset();
    }
    return true;
}

bool SignalGroup::removeSignal(const PathSignalPair& pair) {
    // A signal made from the pair alone is enough to find the entry, whatever its flag, alias or
    // colour.
    if (signals.erase(PlotSignal{pair}) == 0) {
        return false;
    }
    updateActive();
    return true;
}

bool SignalGroup::containsSignal(const std::string& text) const {
    return contains(PathSignalPair(text));
}

const PlotSignal& SignalGroup::getSignal(const std::string& text) const {
    const auto found = signals.find(PlotSignal{PathSignalPair(text)});
    if (found == signals.end()) {
        BOOST_THROW_EXCEPTION(QOException("Signal '" + text + "' not found in the group"));
    }
    return *found;
}

// Erases and inserts again, since entries in the set are not changed in place. The erase frees a
// slot, so addSignal does not refuse the new entry even if the group was full. A signal not held
// is not added.
bool SignalGroup::replaceSignal(const PlotSignal& signal) {
    if (signals.erase(signal) == 0) {
        return false;
    }
    updateActive();
    addSignal(signal);
    updateActive();
    return true;
}

void SignalGroup::updateActive() {
    activeSignals = std::any_of(signals.begin(), signals.end(), [](const PlotSignal& s) { return s.active; });
    canvas.reset();
}

void SignalGroup::markUnitChange() {
    // Only the first mark counts until the change is applied. Going from V to A to W with a mark
    // before each step keeps V as the old unit.
    if (!unitChangeMarked) {
        unitChangeMarked = true;
        rememberedUnit = limit.unit;
    }
}

// Updates the type but not the name: the new name is returned for the caller to set, and an empty
// string means there is nothing to rename, also when the unit has gone back to the remembered one.
std::string SignalGroup::applyUnitChange() {
    if (!unitChangeMarked) {
        return {};
    }
    unitChangeMarked = false;
    if (rememberedUnit == limit.unit) {
        return {};
    }
    const auto dot = type.find('.');
    // Only the part after the first dot is the unit: x.V becomes x.A. A type without a dot is
    // replaced by the unit as a whole.
    type = dot == std::string::npos ? limit.unit : type.substr(0, dot + 1) + limit.unit;
    return renameForUnit(name, rememberedUnit, limit.unit);
}

// The id is made at the first call and then kept, so the prefix of later calls has no effect.
const std::string& SignalGroup::getEventId(const std::string& prefix) {
    if (eventId.empty()) {
        eventId = prefix + "g" + std::to_string(nextGroupEventNumber.fetch_add(1));
    }
    return eventId;
}

SignalGroup* findGroupByName(SignalGroupList& groups, const std::string& name) {
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [&](const SignalGroup& g) { return sameShownText(g.getName(), name); });
    return found != groups.end() ? &*found : nullptr;
}

// Swaps the unit in brackets, or appends it if the name has none, and drops trailing counters.
// From V to A, both "Demod (V) [2]" and "Demod [2]" become "Demod (A)".
std::string renameForUnit(const std::string& name, const std::string& oldUnit, const std::string& newUnit) {
    static const boost::regex suffixes("(.*?)(?: *\\[[0-9]+\\])+$", boost::regex::perl);
    // The unit stands between \Q and \E so that characters with a meaning in a regular expression
    // are matched literally.
    const boost::regex withUnit("(.*?) *\\(\\Q" + oldUnit + "\\E\\)(.*)", boost::regex::perl);
    boost::smatch parts;
    if (boost::regex_match(name, parts, withUnit)) {
        // Put together by hand: a unit may hold characters that a format string would read.
        return boost::regex_replace(parts.str(1) + " (" + newUnit + ")" + parts.str(2), suffixes, "$1");
    }
    return boost::regex_replace(name, suffixes, "$1") + " (" + newUnit + ")";
}

std::string toDevicePlaceholder(const std::string& name, const std::string& deviceSerial) {
    return replaced(name, deviceSerial, "${dev}");
}

std::string fromDevicePlaceholder(const std::string& name, const std::string& deviceSerial) {
    return replaced(name, "${dev}", deviceSerial);
}

// Reduces a saved signal name to the node path to look up: "/${dev}/demods/0/sample.x" with serial
// DEV7 gives "/dev7/demods/0/sample". It needs the text as saved, because the module part is
// recognised by its ${tab} placeholder. The cut at the first dot comes before the serial is filled
// in, so a dot in the serial does no harm.
std::string savedSignalNodePath(const std::string& savedName, const std::string& deviceSerial) {
    static const boost::regex modulePart("module/\\$\\{tab\\}/.*?/", boost::regex::perl | boost::regex::icase);
    static const boost::regex signalPart("\\..*", boost::regex::perl);
    std::string path = boost::regex_replace(savedName, modulePart, "", boost::format_first_only);
    path = boost::regex_replace(path, signalPart, "", boost::format_first_only);
    return boost::algorithm::to_lower_copy(fromDevicePlaceholder(path, deviceSerial));
}

void SignalGroup::save(boost::property_tree::ptree& tree, const std::string& deviceSerial,
                       const std::string& ownerId) const {
    tree.put("type", type);
    tree.put("name", toDevicePlaceholder(name, deviceSerial));
    tree.put("persistent", persistent);
    limit.save(tree.put_child("limit", {}));
    auto& list = tree.add_child("signals", {});
    for (const PlotSignal& signal : signals) {
        auto& entry = list.add_child("signal", {});
        entry.put("name", replaced(toDevicePlaceholder(signal.pair.toString(), deviceSerial), ownerId, "${tab}"));
        entry.put("active", signal.active);
        entry.put("alias", signal.alias);
    }
}

void SignalGroup::load(const boost::property_tree::ptree& tree, unsigned version, const std::string& deviceSerial,
                       const std::string& ownerId, const AvailableNodePaths& availablePaths) {
    type = tree.get("type", type);
    name = fromDevicePlaceholder(tree.get("name", name), deviceSerial);
    const std::string typeSuffix = " (" + type + ")";
    // Names saved before version 4 may lack the type, so it is appended: "Group" of type V becomes
    // "Group (V)". A name that already contains it is left alone.
    if (version < 4 && name.find(typeSuffix) == std::string::npos) {
        name += typeSuffix;
    }
    persistent = tree.get("persistent", false);
    const auto limitTree = tree.get_child_optional("limit");
    limit.load(limitTree ? *limitTree : boost::property_tree::ptree());
    signals.clear();
    activeSignals = false;
    // The signals node is required, unlike the limit: get_child throws if it is absent.
    for (const auto& [key, entry] : tree.get_child("signals")) {
        const std::string saved = entry.get("name", std::string());
        if (saved.empty()) {
            continue;
        }
        // Checked on the saved text, before ${tab} is replaced. A signal whose node is not
        // available is skipped and the rest still load.
        if (!availablePaths.contains(savedSignalNodePath(saved, deviceSerial))) {
            continue;
        }
        PlotSignal signal{PathSignalPair(replaced(fromDevicePlaceholder(saved, deviceSerial), "${tab}", ownerId))};
        // A missing flag means active, and a missing alias becomes the signal's own text.
        signal.active = entry.get("active", true);
        signal.alias = entry.get("alias", signal.pair.toString());
        // The group is full, so later entries would be refused or are already held.
        if (!addSignal(signal)) {
            break;
        }
    }
}

}  // namespace kelvor
