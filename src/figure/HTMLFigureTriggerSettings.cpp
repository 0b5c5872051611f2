// The trigger tab's saved settings, and the trigger node of settings written by older versions.
#include "figure/HTMLFigureTrigger.hpp"

#include "figure/HTMLHistoryList.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/SVGPlotTrigger.hpp"
#include "figure/SettingKey.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <regex>
#include <vector>

namespace kelvor::impl {
namespace {

using boost::property_tree::ptree;

constexpr const char* kTriggerDevicePlaceholder = "${dev}";
// From this format on the plot's settings carry the signal list.
constexpr int32_t kTriggerSignalsInPlotVersion = 3;

// The trigger node of a settings file, or of an older one's path and source index.
std::string savedTriggerNode(const ptree& tree, const std::string& serial) {
    std::string node = tree.get<std::string>("triggerNode", "");
    if (node.empty()) {
        static const std::regex devicePart("\\/dev[0-9]+\\/");
        node = tree.get<std::string>("triggerPath", "");
        if (!std::regex_search(node, devicePart)) {
            node = "/" + serial + "/" + node;
        }
        node += "." + triggerSourceSignalName(tree.get<int64_t>("source", 2));
    }
    boost::algorithm::replace_first(node, kTriggerDevicePlaceholder, serial);
    return node;
}

}  // namespace

void HTMLFigureTrigger::save(ptree& tree) {
    HTMLFigureBase::save(tree);
    std::string node = triggerNode->get();
    boost::algorithm::replace_first(node, deviceSerial(), kTriggerDevicePlaceholder);
    tree.put("triggerNode", node);
    tree.put("count", count->get());
    tree.put("type", type->get());
    tree.put("edge", edge->get());
    tree.put("bits", bits->get());
    tree.put("mask", bitMask->get());
    tree.put("delay", delay->get());
    tree.put("duration", duration->get());
    tree.put("level", localLevel->get());
    tree.put("hysteresis", localHysteresis->get());
    const double chosenBandwidth = bwEnable->get() ? bandwidth->get() : userSelectedBandwidth;
    tree.put("userSelectedBandwidth", chosenBandwidth);
    tree.put("bandwidth", chosenBandwidth);
    tree.put("bandwidthEnable", bwEnable->get());
    tree.put("pulseMin", pulseMin->get());
    tree.put("pulseMax", pulseMax->get());
    tree.put("holdoff", holdoffTime->get());
    tree.put("holdoffCount", holdoffCount->get());
    tree.put("gridMode", gridMode->get());
    tree.put("gridOperation", gridOperation->get());
    tree.put("gridCols", gridCols->get());
    tree.put("gridRows", gridRows->get());
    tree.put("gridRepetitions", gridRepetitions->get());
    tree.put("gridDirection", gridDirection->get());
    ptree& plotTree = tree.put("plot", "");
    plot->save(plotTree);
    if (plotMath) {
        plotMath->save(tree);
    }
    if (historyList) {
        historyList->save(tree);
    }
}

void HTMLFigureTrigger::load(const ptree& tree, int32_t version) {
    HTMLFigureModuleRun::load(tree, version);
    const std::string node = savedTriggerNode(tree, deviceSerial());
    treeTriggerNode->set(node);
    loadSettingKey(tree, "count", *count);
    loadSettingKey(tree, "type", *type);
    loadSettingKey(tree, "edge", *edge);
    loadSettingKey(tree, "bits", *bits);
    loadSettingKey(tree, "mask", *bitMask);
    loadSettingKey(tree, "delay", *delay);
    loadSettingKey(tree, "duration", *duration);
    // The shown level is in the loaded node's unit, the module's in the node's own. A tab built for the
    // load still has the changes of its defaults to dispatch: with the loaded node's factor in force from
    // here on and both sides written, every order of those changes ends at the loaded level.
    const double factor = unitFactorOf(node).value_or(unitFactor);
    unitFactor = factor;
    const double shownLevel = tree.get<double>("level", level->get() * factor);
    const double shownHysteresis = tree.get<double>("hysteresis", hysteresis->get() * factor);
    localLevel->set(shownLevel);
    level->set(shownLevel / factor);
    localHysteresis->set(shownHysteresis);
    hysteresis->set(shownHysteresis / factor);
    if (const auto value = tree.get_optional<double>("userSelectedBandwidth")) {
        userSelectedBandwidth = *value;
    }
    loadSettingKey(tree, "bandwidth", *bandwidth);
    loadSettingKey(tree, "bandwidthEnable", *bwEnable);
    loadSettingKey(tree, "pulseMin", *pulseMin);
    loadSettingKey(tree, "pulseMax", *pulseMax);
    loadSettingKey(tree, "holdoff", *holdoffTime);
    loadSettingKey(tree, "holdoffCount", *holdoffCount);
    loadSettingKey(tree, "gridMode", *gridMode);
    loadSettingKey(tree, "gridOperation", *gridOperation);
    loadSettingKey(tree, "gridCols", *gridCols);
    loadSettingKey(tree, "gridRows", *gridRows);
    loadSettingKey(tree, "gridRepetitions", *gridRepetitions);
    loadSettingKey(tree, "gridDirection", *gridDirection);
    plot->load(tree.get_child("plot", ptree()), version);
    if (version >= kTriggerSignalsInPlotVersion) {
        std::vector<std::string> texts;
        for (const PlotSignal& signal : plot->getSignals()) {
            texts.push_back(signal.pair.toString());
        }
        signalSelect->setIfChanged(boost::algorithm::join(texts, ","));
    }
    if (plotMath) {
        plotMath->load(tree, version);
    }
    if (historyList) {
        historyList->load(tree, version);
    }
}

}  // namespace kelvor::impl
