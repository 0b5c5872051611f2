// The settings of a plot: axes, modes, cursors, and the signal groups from which a load rebuilds the
// signals and waves.
#include "plot/SVGPlotBase.hpp"

#include "base/Logging.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "plot/PlotOwner.hpp"
#include "plot/SVGCursor.hpp"
#include "plot/SVGWaveBase.hpp"
#include "plot/SignalGroupLimits.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/property_tree/ptree.hpp>

namespace kelvor {

namespace {

// Every node below the root, with its sub-tree, as the settings load needs them.
constexpr std::uint32_t kListAllNodes = 7;

// Returns a reference into the given tree, or to one shared empty tree when the key is absent, so
// callers can load from it or loop over it without a check. The reference lives no longer than the
// tree passed in.
const boost::property_tree::ptree& childOrEmpty(const boost::property_tree::ptree& tree, const char* key) {
    static const boost::property_tree::ptree empty;
    const auto child = tree.get_child_optional(key);
    return child ? *child : empty;
}

}  // namespace

std::string SVGPlotBase::deviceSerial() const {
    return instrument_.device.getSerial();
}

std::string SVGPlotBase::ownerId() const {
    return owner != nullptr ? owner->getOwnerId() : getParentId();
}

// The paths are lower-cased because SignalGroup::load looks them up through savedSignalNodePath,
// which lower-cases its result too; a path kept in mixed case would not be found.
AvailableNodePaths SVGPlotBase::listAvailableNodePaths() const {
    AvailableNodePaths available;
    for (const std::string& path : instrument_.connection.listNodes("/", kListAllNodes)) {
        available.insert(boost::algorithm::to_lower_copy(path));
    }
    return available;
}

void SVGPlotBase::save(boost::property_tree::ptree& tree) {
    tree.put("plotAlias", title);
    xLimit.save(tree.put_child("hLimit", {}));
    yLimit.save(tree.put_child("vLimit", {}));
    tree.put("xscaling", scalingXParam->get());
    tree.put("xmapping", mappingXParam->get());
    tree.put("yscaling", scalingYParam->get());
    tree.put("ymapping", mappingYParam->get());
    tree.put("xCursorMode", cursorModeXParam->get());
    tree.put("yCursorMode", cursorModeYParam->get());
    tree.put("histogram", histogramEnable->get());
    cursor0y->save(tree);
    cursor1y->save(tree);
    cursor0x->save(tree);
    cursor1x->save(tree);
    // A plot without groups writes no "groups" node; a load then reads an empty list and ends up
    // with no groups.
    if (groups) {
        auto& list = tree.add_child("groups", {});
        const std::string serial = deviceSerial();
        const std::string owning = ownerId();
        for (const SignalGroup& group : *groups) {
            group.save(list.add_child("group", {}), serial, owning);
        }
    }
    // Like the group names, so that the selection survives a load on another device.
    tree.put("selectedGroup", toDevicePlaceholder(selectedGroupName, deviceSerial()));
}

// Each plain setting falls back to its current value, so a key missing from the tree changes
// nothing.
void SVGPlotBase::load(const boost::property_tree::ptree& tree, int32_t version) {
    title = tree.get("plotAlias", title);
    xLimit.load(childOrEmpty(tree, "hLimit"));
    yLimit.load(childOrEmpty(tree, "vLimit"));
    scalingXParam->set(tree.get("xscaling", scalingXParam->get()));
    mappingXParam->set(tree.get("xmapping", mappingXParam->get()));
    scalingYParam->set(tree.get("yscaling", scalingYParam->get()));
    mappingYParam->set(tree.get("ymapping", mappingYParam->get()));
    cursorModeXParam->set(tree.get("xCursorMode", cursorModeXParam->get()));
    cursorModeYParam->set(tree.get("yCursorMode", cursorModeYParam->get()));
    histogramEnable->set(tree.get("histogram", histogramEnable->get()));
    cursor0y->load(tree, version);
    cursor1y->load(tree, version);
    cursor0x->load(tree, version);
    cursor1x->load(tree, version);
    // Settings older than version 3 stop here and leave the signals, groups and waves as they are.
    if (version < 3) {
        return;
    }

    // Only the signal list is emptied here. The old waves stay until updateWaves below, which
    // takes over those whose signal comes back.
    signals.clear();
    if (groups) {
        groups->clear();
    } else {
        groups = std::make_shared<SignalGroupList>();
    }
    // Asked of the connection once per load and shared by all groups.
    const AvailableNodePaths available = listAvailableNodePaths();
    const std::string serial = deviceSerial();
    const std::string owning = ownerId();
    const std::size_t mapLength = colourMap(0).size();
    std::size_t k = 0;
    for (const auto& [key, saved] : childOrEmpty(tree, "groups")) {
        if (groups->size() >= signalGroupLimits::kMaxGroupsPerPlot) {
            QO_LOG(logging::error) << "Plot " << getId() << " loads only its first "
                                   << signalGroupLimits::kMaxGroupsPerPlot << " signal groups.";
            break;
        }
        SignalGroup group;
        // The group's limit starts from the plot axis that the group mode picks, before load
        // applies what the tree holds.
        group.getLimit().copySettings(groupMode == 0 ? yLimit : xLimit);
        group.load(saved, static_cast<unsigned>(version), serial, owning, available);
        // A copy, since removeSignal and replaceSignal change the group's own set while this loop
        // runs.
        const SignalGroup::Signals loaded = group.getSignals();
        for (PlotSignal signal : loaded) {
            // One signal, one wave: a signal that an earlier group holds stays there.
            if (std::any_of(signals.begin(), signals.end(), [&](const PlotSignal& s) { return s.pair == signal.pair; })) {
                group.removeSignal(signal.pair);
                continue;
            }
            // k counts the signals kept across all groups, not per group, so neighbouring groups
            // go on through the map. With 10 colours the 10th kept signal gets index 9 and the
            // 11th index 0. A dropped duplicate uses up no colour.
            signal.colorIndex = static_cast<int64_t>(k++ % mapLength);
            group.replaceSignal(signal);
            signals.push_back(signal);
        }
        groups->push_back(std::move(group));
    }
    // Must follow the loop, when the signal list is complete, and precede the next one, which
    // searches the waves for each group's first member.
    updateWaves();
    for (SignalGroup& group : *groups) {
        const auto first = std::find_if(waves.begin(), waves.end(),
                                        [&](const auto& wave) { return group.contains(wave->getSignal()); });
        if (first != waves.end()) {
            // Taken before copySettings writes over the group's limit, so that the screen geometry
            // and limits loaded for the group can be put back on top of the wave's settings.
            const Limit kept = group.getLimit();
            group.getLimit().copySettings((*first)->getLimit());
            group.getLimit().setScreenGeometryAndLimits(kept);
        }
    }
    // With no saved selection the current group name is used; a saved one has ${dev} replaced by
    // this device's serial, as the group names had above.
    selectGroup(fromDevicePlaceholder(tree.get("selectedGroup", selectedGroupName), serial));
    onGroupsChanged();
    groupsChanged();
}

}  // namespace kelvor
