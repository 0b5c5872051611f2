#pragma once

#include "model/Limit.hpp"
#include "plot/PlotSignal.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvor {

class PNGCanvas;

// Node paths the data server lists, in lower case: a loaded signal is kept only when its node is one.
using AvailableNodePaths = std::unordered_set<std::string>;

// A named set of a plot's signals of one kind (unit) with an axis range of their own. The plot shares its
// list of groups with its PNG renderer and its signal grouping control; all of them use it under the
// session's lock only.
class SignalGroup {
public:
    using Signals = std::set<PlotSignal, PlotSignalLess>;

    const std::string& getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }
    const std::string& getType() const { return type; }
    void setType(std::string newType) { type = std::move(newType); }
    bool isPersistent() const { return persistent; }
    void setPersistent(bool value) { persistent = value; }
    bool hasActiveSignals() const { return activeSignals; }
    bool isSelected() const { return selected; }
    void setSelected(bool value) { selected = value; }
    Limit& getLimit() { return limit; }
    const Limit& getLimit() const { return limit; }
    const Signals& getSignals() const { return signals; }

    // Inserts the entry unless the signal is there already. An active entry marks the group active and
    // drops its canvas either way. False when the group is full.
    bool addSignal(const PlotSignal& signal);
    // Takes the signal out and refreshes the flags; false when the group does not hold it.
    bool removeSignal(const PathSignalPair& pair);
    bool contains(const PathSignalPair& pair) const { return signals.contains(PlotSignal{pair}); }
    // The signal as text, path.signal.
    bool containsSignal(const std::string& text) const;
    // Raises a QOException "Signal '<text>' not found in the group" when absent.
    const PlotSignal& getSignal(const std::string& text) const;
    // Puts the entry in place of the one of the same signal; false when there is none.
    bool replaceSignal(const PlotSignal& signal);
    // Sets the active flag from the entries and drops the canvas.
    void updateActive();

    // Remembers the range's unit before it changes; a pending change is not overwritten.
    void markUnitChange();
    // The name for the range's new unit, or empty when no change is pending or the unit came back.
    std::string applyUnitChange();

    // The id of the group's own drawings, made once with the prefix and a process-wide number.
    const std::string& getEventId(const std::string& prefix);
    const std::string& getEventId() const { return eventId; }

    std::shared_ptr<PNGCanvas> getCurrentCanvas() const { return canvas; }
    // The group's raster canvas over the two ranges its signals are drawn against, named after the canvas
    // name; made anew when there is none or when it stands on other ranges (the group moved).
    std::shared_ptr<PNGCanvas> getCanvas(const Limit& x, const Limit& y);
    void setCanvasName(std::string newName) { canvasName = std::move(newName); }

    // The serial of the session's device is written as "${dev}", the owner's id as "${tab}".
    void save(boost::property_tree::ptree& tree, const std::string& deviceSerial, const std::string& ownerId) const;
    // Raises the property tree's path error when "signals" is missing, "Illegal scaling value." from the
    // range. Signals whose node is not listed are left out.
    void load(const boost::property_tree::ptree& tree, unsigned version, const std::string& deviceSerial,
              const std::string& ownerId, const AvailableNodePaths& availablePaths);

private:
    std::string type;
    std::string name;
    std::string rememberedUnit;
    bool unitChangeMarked = false;
    bool activeSignals = false;
    bool persistent = false;
    bool selected = false;
    Limit limit;
    Signals signals;
    std::string eventId;
    // Shared by copies of the group; made by the PNG renderer.
    std::shared_ptr<PNGCanvas> canvas;
    std::string canvasName;
};

using SignalGroupList = std::vector<SignalGroup>;

// The first group of that name, names compared as the page shows them (entities read); null for none.
SignalGroup* findGroupByName(SignalGroupList& groups, const std::string& name);

// The name with its unit in parentheses replaced (or appended), and trailing " [n]" suffixes dropped.
std::string renameForUnit(const std::string& name, const std::string& oldUnit, const std::string& newUnit);

// A saved name holds "${dev}" in place of the device serial, so that it loads on another device.
std::string toDevicePlaceholder(const std::string& name, const std::string& deviceSerial);
std::string fromDevicePlaceholder(const std::string& name, const std::string& deviceSerial);

// The node path a saved signal entry stands on, in lower case: a module's "module/${tab}/<name>/" part and
// the signal part cut off, the serial put in.
std::string savedSignalNodePath(const std::string& savedName, const std::string& deviceSerial);

}  // namespace kelvor
