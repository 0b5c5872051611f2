// The Config tab's choice of what a recording takes: a streamed node kind the instrument has and its
// channel, added to or removed from the recorded nodes.
#include "dialog/HTMLTabConfig.hpp"

#include "figure/FigureText.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>
#include <set>

namespace kelvor::detail {
namespace {

// The rule in the UI configuration whose options list the node kinds to choose from.
constexpr const char* kSignalKinds = "config-recording-kinds";
// Holds the channel's place in a node path until chosenRecordNode() puts the chosen channel there.
constexpr const char* kChannel = "_channel_";

// The unit kind a recorded node names: "demods" for "/dev1/demods/_channel_/sample".
std::optional<Feature_enum> featureOf(const std::string& node, const std::string& serial) {
    return findFeatureEnum(getPathLevelAfter(node, serial));
}

}  // namespace

// Creates the parameters behind the choice. Most lie under the tab's own path, while the list of
// recorded nodes lies directly under "/local". recordChannel has no handler here: its value is
// read when a node is added or removed.
void HTMLTabConfig::initRecordingChoice() {
    const std::string tabPath = "/local/" + getId();
    createLocalParameter(recordSignal, tabPath + "/recordsignal", std::string(),
                         &HTMLTabConfig::onChangeRecordSignal);
    createLocalParameter(recordChannel, tabPath + "/recordchannel", std::string("0"));
    createLocalParameter(recordAdd, tabPath + "/recordadd", false, &HTMLTabConfig::onChangeRecordAdd);
    createLocalParameter(recordRemove, tabPath + "/recordremove", false,
                         &HTMLTabConfig::onChangeRecordRemove);
    createLocalParameter(streamingNodes, "/local/streamingnodes", std::string());
}

// Looks up the two selects and stops unless both and a UI configuration are there. It then offers
// the kinds of which the instrument has at least one unit, and fills in the channels of the chosen
// kind.
void HTMLTabConfig::fillRecordingSignals() {
    const auto select = [this](const std::string& name) {
        const std::string selectId = getId() + name;
        return page().ids.contains(selectId)
                   ? std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId))
                   : nullptr;
    };
    recordSignalSelect = select("recsignal");
    recordChannelSelect = select("recchannel");
    if (!recordSignalSelect || !recordChannelSelect || !page().rules.uiConfig) {
        return;
    }
    const std::string serial = instrument_.device.getSerial();
    SelectOptionList options;
    for (const ConfigOption& option : page().rules.uiConfig->getRule(kSignalKinds).options) {
        const std::string node = boost::replace_all_copy(option.value, "$device$", serial);
        const std::optional<Feature_enum> feature = featureOf(node, serial);
        if (feature && instrument_.device.featureCount(*feature) > 0) {
            options.push_back(std::make_shared<HTMLObjectSelectOption>(node, option.label, false, false));
        }
    }
    // A choice that is still offered is kept; otherwise the first option is taken. This must come
    // before setOptions, into which the options are moved.
    const bool offered = std::any_of(options.begin(), options.end(), [&](const auto& option) {
        return option->getValue() == recordSignal->get();
    });
    if (!offered && !options.empty()) {
        recordSignal->set(options.front()->getValue());
    }
    recordSignalSelect->setOptions(std::move(options), true);
    recordSignalSelect->markChanged();
    // Called directly, so that the channels are filled in even when the signal was not set above.
    onChangeRecordSignal({});
}

void HTMLTabConfig::onChangeRecordSignal(const std::string& /*path*/) {
    if (!recordChannelSelect) {
        return;
    }
    const std::optional<Feature_enum> feature =
        featureOf(recordSignal->get(), instrument_.device.getSerial());
    if (!feature) {
        return;
    }
    recordChannelSelect->setOptions(instrument_.device.createSelectOptions(*feature, 0), true);
    recordChannelSelect->markChanged();
}

// The choices as the page made them, also in the batch of the click: the pass tells "recordadd" and
// "recordremove" before "recordsignal".
std::string HTMLTabConfig::chosenRecordNode() const {
    // With "/dev1/demods/_channel_/sample" and channel "1" the result is "/dev1/demods/1/sample".
    return boost::replace_first_copy(recordSignal->current(), kChannel, recordChannel->current());
}

void HTMLTabConfig::onChangeRecordAdd(const std::string& /*path*/) {
    // Acts on a value of true alone, and a signal that names no known kind is not added.
    if (!recordAdd->get() || !featureOf(recordSignal->current(), instrument_.device.getSerial())) {
        return;
    }
    std::set<std::string> nodes;
    splitToSet(streamingNodes->get(), ",", nodes);
    nodes.erase("");
    // The set holds a node once and insert() tells whether it is new, so adding a node that is
    // already recorded does not write the parameter again.
    if (nodes.insert(chosenRecordNode()).second) {
        streamingNodes->set(joinSet(nodes));
    }
}

void HTMLTabConfig::onChangeRecordRemove(const std::string& /*path*/) {
    if (!recordRemove->get()) {
        return;
    }
    std::set<std::string> nodes;
    splitToSet(streamingNodes->get(), ",", nodes);
    nodes.erase("");
    // erase() returns 0 for a node that is not in the list, and the parameter is then left alone.
    if (nodes.erase(chosenRecordNode()) != 0) {
        streamingNodes->set(joinSet(nodes));
    }
}

}  // namespace kelvor::detail
