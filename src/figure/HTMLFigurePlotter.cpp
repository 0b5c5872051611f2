/*
 * Runs a time-trend tab by turning page choices, held as text in local parameters, into the signal
 * list of one plot. Handlers edit the comma-separated text in signalSelect, and the presetChanged
 * handler passes that text on to the plot. init must come first, since it creates the parameters
 * that the handlers, save and load dereference; onChildrenConstructed follows and attaches the
 * preset select and the math panel. Save and load keep the preset, the buffer size and the plot's
 * own subtree, with a separate way in for signals of older settings.
 */
#include "figure/HTMLFigurePlotter.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "daq/DAQConnection.hpp"
#include "figure/FigureText.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/HTMLPresetsWithTree.hpp"
#include "figure/PlotterLimits.hpp"
#include "figure/SVGPlotPlotter.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace kelvor::impl {
namespace {

constexpr const char* kSignalTypeRule = "plotter-signaltype-select";
// Settings files from this version on keep the selection in the plot's signal list.
constexpr int32_t kSignalsInPlotVersion = 3;
// Node listing flags of the settings load: recursive, absolute, leaves only.
constexpr uint32_t kListFlags = 7;

// The texts of a comma-separated list in their order, adjacent commas counting as one.
std::vector<std::string> splitList(const std::string& text) {
    // Empty text must leave here as no pieces, because boost::split would return one empty string
    // for it and the callers would take that for a signal.
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    // "a,,b" gives "a" and "b", but a comma at the very start or end still yields an empty piece.
    boost::split(pieces, text, boost::is_any_of(","), boost::token_compress_on);
    return pieces;
}

}  // namespace

HTMLFigurePlotter::HTMLFigurePlotter(std::string elementId, std::string format, std::string parentElementId,
                                     const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureBase("Plotter", std::move(elementId), std::move(format), std::move(parentElementId),
                     pageServices, instrument) {
    // The id parameters were moved into the base class, so the names are built from getId(). The
    // plot exists from construction on, which lets getPlotterPlot() return a reference before init
    // has run.
    plot = std::make_shared<SVGPlotPlotter>(getId() + "p0", "svg", getId(), this, pageServices, instrument);
}

HTMLFigurePlotter::~HTMLFigurePlotter() = default;

// Fills in the tab and plot ids: with the id "trend", "/local/$tab$/run" becomes
// "/local/trend/run". It reads plot, so it can be called once the constructor has made it.
std::string HTMLFigurePlotter::path(const char* text) const {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "plotid", plot->getId());
    return replaceParams(placeholders, text);
}

void HTMLFigurePlotter::init() {
    HTMLFigureBase::init();
    // The plot's own parameters exist before the figure's handlers can reach it.
    plot->init();
    setPlot(plot);
    addChild(plot);
    // preset, signalSelect and channelToAdd have no handler here: their values are read when
    // another parameter's handler or save needs them.
    createLocalParameter(preset, path("/local/$tab$/preset"), std::string());
    createLocalParameter(signalSelect, path("/local/$tab$/signalselect"), std::string());
    createLocalParameter(presetChanged, path("/local/$tab$/presetchanged"), false,
                         &HTMLFigurePlotter::onChangePresetChanged);
    createLocalParameter(signalToAdd, path("/local/$tab$/signaltoadd"), getDefaultSignalToAdd(),
                         &HTMLFigurePlotter::onChangeSignalToAdd);
    createLocalParameter(channelToAdd, path("/local/$tab$/channeltoadd"), std::string("0"));
    createLocalParameter(signalAdd, path("/local/$tab$/signaladd"), int64_t{0}, &HTMLFigurePlotter::onChangeSignalAdd);
    createLocalParameter(groupSelect, path("/local/$tab$/groupselect"), std::string(),
                         &HTMLFigurePlotter::onChangeGroupSelect);
    createLocalParameter(signalDelete, path("/local/$tab$/signaldelete"), std::string(),
                         &HTMLFigurePlotter::onChangeSignalDelete);
    createLocalParameter(signalActive, path("/local/$tab$/signalactive"), std::string(),
                         &HTMLFigurePlotter::onChangeSignalActive);
    // This path has no tab placeholder, unlike its neighbours, so it is the same for each figure
    // of this class.
    createLocalParameter(bufferSize, "/local/buffersize", int64_t{10}, &HTMLFigurePlotter::onChangeBufferSize);
    createLocalParameter(run, path("/local/$tab$/run"), true, &HTMLFigurePlotter::onChangeRun);
}

void HTMLFigurePlotter::onChildrenConstructed() {
    // The preset control gets the paths of the same three parameters that init created, so the
    // selection and the change flag are shared by path and not by pointer.
    presets = std::make_shared<HTMLPresetsWithTree>(page(), instrument_.device, "plotter", path("/local/$tab$/preset"),
                                                    path("/local/$tab$/signalselect"),
                                                    path("/local/$tab$/presetchanged"), getId() + "preset");
    presets->init();
    // A prefix test, so device types with further letters after "RQIA" match as well.
    if (instrument_.device.getDeviceType().starts_with("RQIA")) {
        preset->setIfChanged("IA");
    }
    plotMath = detail::attachPlotMathOf(*this);
}

std::string HTMLFigurePlotter::getDefaultSignalToAdd() const {
    // "_channel_" is no path parameter but a mark that stays in the text until onChangeSignalAdd
    // puts the chosen channel in its place.
    return firstRuleOption(kSignalTypeRule).value_or("/" + deviceSerial() + "/demods/_channel_/sample.X");
}

DAQNodeTree* HTMLFigurePlotter::getNodeTree() {
    // run is null until init has created it, and the live tree is the answer until then.
    return run && !run->get() ? &heldTree : HTMLFigureBase::getNodeTree();
}

void HTMLFigurePlotter::onChangePresetChanged(const std::string& /*path*/) {
    // The list is built anew from signalSelect and replaces the plot's whole list; an empty
    // selection therefore clears the plot.
    std::vector<PlotSignal> list;
    for (const std::string& text : splitList(signalSelect->get())) {
        list.emplace_back(PathSignalPair(text));
    }
    plot->setSignals(std::move(list));
}

void HTMLFigurePlotter::onChangeSignalToAdd(const std::string& /*path*/) {
    std::shared_ptr<HTMLObjectSelect> select;
    try {
        // A missing element arrives as an exception and one of another type as null after the
        // cast; both leave the channel choices as they are.
        select = std::dynamic_pointer_cast<HTMLObjectSelect>(idMap()->get(getId() + "channelselect"));
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLFigurePlotter " << getExceptionMessage(error);
        return;
    }
    if (!select) {
        return;
    }
    // For "/dev1/demods/_channel_/sample.X" on device dev1 the node type is "demods", whose
    // channels become the options. With an empty node type the old options stay, yet the select is
    // still marked as changed.
    const std::string nodeType = getPathLevelAfter(signalToAdd->get(), deviceSerial());
    if (!nodeType.empty()) {
        const auto channel = boost::lexical_cast<std::size_t>(channelToAdd->get());
        select->setOptions(instrument_.device.createSelectOptions(getFeatureEnum(nodeType), channel), true);
    }
    select->markChanged();
}

void HTMLFigurePlotter::onChangeSignalAdd(const std::string& /*path*/) {
    // Zero is the idle value of the add button, so a reset to it adds nothing.
    if (signalAdd->get() == 0) {
        return;
    }
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", deviceSerial());
    // The choices as the page made them, also in the batch of the click.
    std::string added = replaceParams(placeholders, signalToAdd->current());
    // With channel "2", "/dev1/demods/_channel_/sample.X" becomes "/dev1/demods/2/sample.X". Text
    // without the mark goes through unchanged.
    boost::algorithm::replace_first(added, "_channel_", channelToAdd->current());
    std::set<std::string> selection;
    splitToSet(signalSelect->get(), ",", selection);
    // The set drops duplicates and sorts, so a signal already chosen changes nothing and the
    // joined text is in alphabetical order, not in the order of adding.
    if (selection.insert(added).second) {
        signalSelect->setIfChanged(joinSet(selection));
    }
}

void HTMLFigurePlotter::onChangeSignalDelete(const std::string& /*path*/) {
    std::set<std::string> selection;
    splitToSet(signalSelect->get(), ",", selection);
    // A name that is not in the selection leaves signalSelect untouched, so no change is reported
    // for it.
    if (selection.erase(signalDelete->get()) != 0) {
        signalSelect->set(joinSet(selection));
    }
}

void HTMLFigurePlotter::onChangeSignalActive(const std::string& /*path*/) {
    const std::vector<std::string> parts = splitList(signalActive->get());
    // The text has the form "signal,true"; any second part other than "true" switches the signal
    // off, and text with fewer than two parts is ignored.
    if (parts.size() >= 2) {
        plot->setSignalActive(parts[0], parts[1] == "true");
    }
}

void HTMLFigurePlotter::onChangeGroupSelect(const std::string& /*path*/) {
    plot->selectGroup(groupSelect->get());
}

void HTMLFigurePlotter::onChangeRun(const std::string& /*path*/) {
    if (!run->get()) {
        instrument_.pollTree.copyFrom(heldTree);
    }
}

void HTMLFigurePlotter::onChangeBufferSize(const std::string& /*path*/) {
    const int64_t seconds =
        std::clamp(bufferSize->get(), plotterLimits::kMinBufferSeconds, plotterLimits::kMaxBufferSeconds);
    if (seconds != bufferSize->get()) {
        QO_LOG(logging::warning) << "Buffer size " << bufferSize->get() << " s corrected to " << seconds << " s.";
        // The corrected value comes back through this handler.
        bufferSize->set(seconds);
        // Returning here keeps the uncorrected value from the plot; the second pass finds the
        // value in range and applies it.
        return;
    }
    plot->setBufferSize(static_cast<double>(seconds));
}

void HTMLFigurePlotter::save(boost::property_tree::ptree& tree) {
    HTMLFigureBase::save(tree);
    tree.put("preset", preset->get());
    tree.put("bufferSize", bufferSize->get());
    boost::property_tree::ptree plotTree;
    plot->save(plotTree);
    // The signal list is not written beside the preset, because load takes it back from this
    // subtree.
    tree.put_child("plot", plotTree);
    if (plotMath) {
        plotMath->save(tree);
    }
}

std::string HTMLFigurePlotter::signalsOfThisDevice(const std::string& list) const {
    std::set<std::string> listed;
    for (std::string node : instrument_.connection.listNodes("/", kListFlags)) {
        boost::algorithm::to_lower(node);
        listed.insert(std::move(node));
    }
    std::vector<std::string> kept;
    for (std::string entry : splitList(list)) {
        boost::algorithm::replace_all(entry, "${dev}", deviceSerial());
        // Nodes are compared in lower case and without the signal name: "/dev1/Demods/0/sample.X"
        // is looked up as "/dev1/demods/0/sample". An entry without a dot is compared whole, and a
        // kept entry retains its own spelling.
        const std::string node = boost::algorithm::to_lower_copy(entry.substr(0, entry.find('.')));
        if (listed.contains(node)) {
            kept.push_back(std::move(entry));
        }
    }
    return boost::algorithm::join(kept, ",");
}

void HTMLFigurePlotter::load(const boost::property_tree::ptree& tree, int32_t version) {
    HTMLFigureBase::load(tree, version);
    // The preset is set before the version test below reads it. A missing key falls back to the
    // current value, here and for the buffer size.
    preset->set(tree.get<std::string>("preset", preset->get()));
    if (version < kSignalsInPlotVersion && preset->get() == "man") {
        signalSelect->set(signalsOfThisDevice(tree.get<std::string>("signalSelect", signalSelect->get())));
    }
    bufferSize->set(tree.get<int64_t>("bufferSize", bufferSize->get()));
    if (const auto plotTree = tree.get_child_optional("plot")) {
        plot->load(*plotTree, version);
    }
    // The plot must be loaded by now: signalSelect is rebuilt from its signals so that later
    // additions and deletions start from what is shown.
    if (version >= kSignalsInPlotVersion) {
        std::vector<std::string> texts;
        for (const PlotSignal& signal : plot->getSignals()) {
            texts.push_back(signal.pair.toString());
        }
        signalSelect->set(boost::algorithm::join(texts, ","));
    }
    if (plotMath) {
        plotMath->load(tree, version);
    }
}

void registerPlotterFigureClass() {
    static std::once_flag once;
    // Repeated calls, also from several threads, register the creator a single time.
    std::call_once(once, [] {
        detail::registerElementCreator(
            "HTMLFigurePlotter", [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLFigurePlotter>(a.id, a.format, a.parentId, a.session.page,
                                                           a.session.instrument);
            });
    });
}

}  // namespace kelvor::impl
