// The trigger tab's source settings: trigger node and type, bandwidth, level and hysteresis in the trigger
// signal's unit, the plot's time window and the list of recorded signals.
#include "figure/HTMLFigureTrigger.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "figure/FigureText.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/SVGPlotTrigger.hpp"
#include "model/Device.hpp"
#include "model/DynamicUnit.hpp"
#include "model/FeatureEnum.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/Limit.hpp"
#include "model/SignalAxis.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <array>
#include <charconv>
#include <set>
#include <vector>

namespace kelvor::impl {
namespace {

// The trigger types that compare with the filtered signal and so need a bandwidth.
bool isTrackingType(int64_t triggerType) {
    return triggerType == 4 || triggerType == 7;
}

// A bandwidth for the first switch to a tracking type when the user never chose one.
constexpr double kDefaultTrackingBandwidth = 10.0;

// The value to the 15 significant digits that survive any conversion of a double.
double toSureDigits(double value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 15);
    double rounded = value;
    std::from_chars(text.data(), written.ptr, rounded);
    return rounded;
}

}  // namespace

void HTMLFigureTrigger::onChangeTreeTriggerNode(const std::string& /*path*/) {
    const PathSignalPair pair(treeTriggerNode->get());
    const std::string group =
        page().rules.signalProps ? page().rules.signalProps->getProperty(pair, "group") : std::string();
    if (group == "HW Trigger") {
        type->setIfChanged(6);
        type->setReadOnlyUI(true);
        edge->setReadOnlyUI(false);
    } else if (group == "Dio") {
        type->setIfChanged(2);
        type->setReadOnlyUI(true);
        edge->setReadOnlyUI(false);
    } else if (group == "Pulse Count") {
        type->setIfChanged(8);
        type->setReadOnlyUI(true);
    } else {
        const int64_t current = type->get();
        if (current == 2 || current == 6 || current == 8) {
            type->setIfChanged(1);
        }
        type->setReadOnlyUI(false);
        edge->setReadOnlyUI(false);
    }
    triggerNode->setIfChanged(treeTriggerNode->get());
}

void HTMLFigureTrigger::onChangeTriggerNode(const std::string& /*path*/) {
    // The module holds the level in the new node's unit: the shown numbers follow the new factor.
    updateUnit(true);
    plot->markChanged();
    if (isRunning()) {
        stop();
        clearHistory();
        start();
    } else {
        clearHistory();
    }
}

void HTMLFigureTrigger::onChangeType(const std::string& /*path*/) {
    if (isTrackingType(type->get())) {
        bwEnable->set(true);
        if (userSelectedBandwidth == 0.0) {
            userSelectedBandwidth = kDefaultTrackingBandwidth;
        }
        bandwidth->set(userSelectedBandwidth);
    } else {
        userSelectedBandwidth = bandwidth->get();
        bwEnable->set(false);
    }
    clearHistory();
    plot->markChanged();
}

void HTMLFigureTrigger::onChangeBwEnable(const std::string& /*path*/) {
    if (bwEnable->get()) {
        bandwidth->setReadOnlyUI(false);
        bandwidth->set(userSelectedBandwidth);
    } else {
        userSelectedBandwidth = bandwidth->get();
        bandwidth->set(0.0);
        bandwidth->setReadOnlyUI(true);
    }
}

void HTMLFigureTrigger::onChangeLevel(const std::string& /*path*/) {
    showInUnit(*localLevel, level->get());
    plot->markChanged();
}

void HTMLFigureTrigger::onChangeHysteresis(const std::string& /*path*/) {
    showInUnit(*localHysteresis, hysteresis->get());
    plot->markChanged();
}

void HTMLFigureTrigger::showInUnit(LocalParameterDouble& shown, double moduleValue) {
    // What the user typed stays while it is what the module holds, and a value shown anew keeps the digits a
    // double holds for sure: 30 degrees must not come back, and be saved, as 29.999999999999996.
    if (shown.get() / unitFactor != moduleValue) {
        shown.setIfChanged(toSureDigits(moduleValue * unitFactor));
    }
}

void HTMLFigureTrigger::onChangeLocalLevel(const std::string& /*path*/) {
    level->setIfChanged(localLevel->get() / unitFactor);
}

void HTMLFigureTrigger::onChangeLocalHysteresis(const std::string& /*path*/) {
    hysteresis->setIfChanged(localHysteresis->get() / unitFactor);
}

std::optional<double> HTMLFigureTrigger::unitFactorOf(const std::string& node) const {
    const PathSignalPair pair(node);
    if (pair.signal.empty() || !page().rules.signalProps) {
        return std::nullopt;
    }
    // The factor the signal's waves show it with: a phase in degrees.
    Limit axis;
    takeSignalAxis(axis, *page().rules.signalProps, instrument_.device.getUnitCalculator().get(), pair,
                   SignalAxisRange::keep);
    return axis.unitScale;
}

void HTMLFigureTrigger::updateUnit(bool rescale) {
    const std::optional<double> factor = unitFactorOf(triggerNode->get());
    if (!factor) {
        return;
    }
    if (const auto& units = instrument_.device.getUnitCalculator()) {
        sourceLabel->setIfChanged(units->getSignalUnit(PathSignalPair(triggerNode->get())).toHtml());
        // The only scaling of a shown signal is a phase's radians shown as degrees.
        nodeLevelUnit->setIfChanged(*factor == 1.0 ? sourceLabel->get() : std::string("rad"));
    }
    const double previous = std::exchange(unitFactor, *factor);
    if (rescale && unitFactor != previous) {
        showLevels();
    }
}

void HTMLFigureTrigger::showLevels() {
    onChangeLevel(level->getPaths().front());
    onChangeHysteresis(hysteresis->getPaths().front());
}

void HTMLFigureTrigger::onChangeUnit(const std::string& /*path*/) {
    if (unitChange->get()) {
        updateUnit(true);
    }
}

void HTMLFigureTrigger::onChangeDelayDuration(const std::string& /*path*/) {
    plot->getXLimit().setMinMax(delay->get(), delay->get() + duration->get());
}

void HTMLFigureTrigger::onChangeTriggerSetting(const std::string& /*path*/) {
    plot->markChanged();
}

void HTMLFigureTrigger::onChangeSignalToAdd(const std::string& /*path*/) {
    std::shared_ptr<HTMLObjectSelect> select;
    try {
        select = std::dynamic_pointer_cast<HTMLObjectSelect>(idMap()->get(getId() + "channelselect"));
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLFigureTrigger " << getExceptionMessage(error);
        return;
    }
    if (!select) {
        return;
    }
    const std::string feature = getPathLevelAfter(signalToAdd->get(), deviceSerial());
    if (!feature.empty()) {
        const auto channel = boost::lexical_cast<std::size_t>(channelToAdd->get());
        const std::optional<Feature_enum> kind = findFeatureEnum(feature);
        if (!kind) {
            BOOST_THROW_EXCEPTION(QOException("Unknown device feature."));
        }
        select->setOptions(instrument_.device.createSelectOptions(*kind, channel), true);
    }
    select->markChanged();
}

void HTMLFigureTrigger::onChangeSignalAdd(const std::string& /*path*/) {
    if (!signalAdd->get()) {
        return;
    }
    // The choices as the page made them, also in the batch of the click.
    std::string added = modulePath + signalToAdd->current();
    const std::string channel = channelToAdd->current();
    boost::algorithm::replace_first(added, "_channel_", channel);
    std::set<std::string> entries;
    splitToSet(signalSelect->get(), ",", entries);
    if (entries.insert(added).second) {
        signalSelect->setIfChanged(joinSet(entries));
    }
}

void HTMLFigureTrigger::onChangeSignalDelete(const std::string& /*path*/) {
    std::set<std::string> entries;
    splitToSet(signalSelect->get(), ",", entries);
    if (entries.erase(signalDelete->get()) != 0) {
        signalSelect->setIfChanged(joinSet(entries));
    }
}

void HTMLFigureTrigger::onChangeSignalActive(const std::string& /*path*/) {
    std::vector<std::string> parts;
    boost::split(parts, signalActive->get(), boost::is_any_of(","));
    if (parts.size() >= 2) {
        plot->setSignalActive(parts[0], parts[1] == "true");
    }
}

void HTMLFigureTrigger::onChangeSignalSelect(const std::string& /*path*/) {
    std::set<std::string> entries;
    if (!signalSelect->get().empty()) {
        splitToSet(signalSelect->get(), ",", entries);
    }
    std::vector<PlotSignal> signals;
    for (const std::string& entry : entries) {
        signals.emplace_back(PathSignalPair(entry));
    }
    plot->setSignals(std::move(signals));
    plot->bindTriggerNode(triggerNode->getPaths().front());
}

void HTMLFigureTrigger::onChangeGroupSelect(const std::string& /*path*/) {
    plot->selectGroup(groupSelect->get());
}

}  // namespace kelvor::impl
