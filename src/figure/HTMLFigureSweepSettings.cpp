/*
 * Saves the state of the sweep tab to a property tree and reads it back, including the layouts of
 * older settings. Most keys fall back to the parameter's current value when they are missing, so a
 * partial tree changes only what it names. The plots get subtrees of their own, while plot math
 * and history write into the same tree as the parameters. Loading finishes with the flags that
 * hold back the presets and with a signal list stripped of its display suffixes, the form that
 * onChangeSignalSelect expects.
 */
#include "figure/HTMLFigureSweep.hpp"

#include "base/Logging.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/SVGPlotSweep.hpp"
#include "figure/SweeperApplications.hpp"
#include "model/LocalParameters.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>

namespace kelvor::impl {
namespace {

using boost::property_tree::ptree;

// Settings files from this version on keep the signal list in the single sweepPlot's signals.
constexpr int32_t kSweeperSignalsInPlotVersion = 3;
// Before this version spectral density was saved as "normalize".
constexpr int32_t kSpectralDensityVersion = 5;

// The position is the index into plots: 0 for the single view, 1 and 2 for the dual view. save and
// load share these keys, so a renamed key would leave the plots in existing files unread.
constexpr std::array<const char*, 3> kPlotKeys{"singleAmplitudePlot", "dualAmplitudePlot", "dualPhasePlot"};

// get_optional yields nothing both for a missing key and for a text that does not convert. set
// runs in either case, then with the parameter's own current value.
template <class Parameter>
void loadKey(const ptree& tree, const char* key, Parameter& parameter) {
    using Value = typename Parameter::ValueType;
    const auto value = tree.get_optional<Value>(key);
    parameter.set(value ? *value : parameter.get());
}

// The settling inaccuracy that an old file's settling time constant count stood for.
double inaccuracyOfSettlingTc(int64_t tcCount) {
    switch (tcCount) {
    case 5:
        return 0.01;
    case 15:
        return 1e-4;
    case 50:
        return 1e-7;
    default:
        // Counts other than the three above follow the exponential decay: 10 gives about 4.5e-5
        // and 0 gives 1. A negative count gives 0.
        return tcCount >= 0 ? std::exp(-static_cast<double>(tcCount)) : 0.0;
    }
}

}  // namespace

void HTMLFigureSweep::save(ptree& tree) {
    HTMLFigureBase::save(tree);
    // A plain member rather than a parameter, so it is stored by hand. load leaves it untouched if
    // the key is missing.
    tree.put("userSelectedBandwidth", userSelectedBandwidth);
    tree.put("start", startValue->get());
    tree.put("stop", stopValue->get());
    tree.put("scan", scan->get());
    tree.put("log", xMapping->get());
    tree.put("samplecount", sampleCount->get());
    tree.put("loopcount", loopCount->get());
    // Stored without the device part, which load puts in front again.
    tree.put("gridnode", gridNode->get());
    tree.put("bandwidth", bandwidth->get());
    tree.put("tcBwSelect", tcBw->get());
    tree.put("filterOrder", order->get());
    tree.put("settlingInaccuracy", settlingInaccuracy->get());
    tree.put("settlingTime", settlingTime->get());
    tree.put("averagingTc", averagingTc->get());
    tree.put("averagingSample", averagingSample->get());
    tree.put("dualPlot", dualPlot->get());
    tree.put("rms", rms->get());
    tree.put("filterMode", filterMode->get());
    tree.put("application", application->get());
    tree.put("precision", precision->get());
    tree.put("spectralDensity", spectralDensity->get());
    tree.put("bandwidthMode", bandwidthMode->get());
    tree.put("maxBandwidth", maxBandwidth->get());
    tree.put("bandwidthOverlap", bandwidthOverlap->get());
    tree.put("omegaSuppression", omegaSuppression->get());
    tree.put("phaseUnwrap", phaseUnwrap->get());
    tree.put("sincFilter", sincFilter->get());
    tree.put("awgControl", awgControl->get());
    for (std::size_t k = 0; k < kPlotCount; ++k) {
        // put returns the node under the key, so each plot writes its own keys below it and the
        // three cannot collide.
        ptree& plotTree = tree.put(kPlotKeys[k], "");
        plots[k]->save(plotTree);
    }
    // Plot math and history are optional and write directly into the tab's tree, so their keys
    // must differ from the ones above.
    if (plotMath) {
        plotMath->save(tree);
    }
    if (historyList) {
        historyList->save(tree);
    }
}

void HTMLFigureSweep::load(const ptree& tree, int32_t version) {
    HTMLFigureModuleRun::load(tree, version);
    if (const auto value = tree.get_optional<double>("userSelectedBandwidth")) {
        userSelectedBandwidth = *value;
    }
    loadKey(tree, "start", *startValue);
    loadKey(tree, "stop", *stopValue);
    loadKey(tree, "scan", *scan);
    loadKey(tree, "log", *xMapping);
    loadKey(tree, "samplecount", *sampleCount);
    loadKey(tree, "loopcount", *loopCount);
    // The serial of the current device goes in front of the stored node, so settings can be loaded
    // on another device: "oscs/0/freq" becomes "/dev12/oscs/0/freq" on dev12. onChangeTreeGridNode
    // takes the prefix off again.
    treeGridNode->set("/" + deviceSerial() + "/" + tree.get<std::string>("gridnode", gridNode->get()));
    loadKey(tree, "bandwidth", *bandwidth);
    // A missing key means 1, the noise bandwidth, and not the current setting as with loadKey. The
    // module's value is then shown without conversion.
    tcBw->set(tree.get<int64_t>("tcBwSelect", 1));
    loadKey(tree, "filterOrder", *order);
    // The old time constant count is used only if the newer key is absent. The 15 is for a count
    // that cannot be read as a number and leads to an inaccuracy of 1e-4.
    if (!tree.get_child_optional("settlingInaccuracy") && tree.get_child_optional("settlingTc")) {
        const int64_t tcCount = tree.get<int64_t>("settlingTc", 15);
        const double inaccuracy = inaccuracyOfSettlingTc(tcCount);
        settlingInaccuracy->set(inaccuracy);
        QO_LOG(logging::warning) << "Setting file prior 14.08. Will convert settling tc value " << tcCount
                                 << " to settling precision " << inaccuracy;
    } else {
        loadKey(tree, "settlingInaccuracy", *settlingInaccuracy);
    }
    loadKey(tree, "settlingTime", *settlingTime);
    loadKey(tree, "averagingTc", *averagingTc);
    loadKey(tree, "averagingSample", *averagingSample);
    loadKey(tree, "dualPlot", *dualPlot);
    loadKey(tree, "rms", *rms);
    loadKey(tree, "filterMode", *filterMode);
    loadKey(tree, "application", *application);
    loadKey(tree, "precision", *precision);
    if (version < kSpectralDensityVersion) {
        // The old key held a number, and only 1 switches spectral density on; 0 or 2 switches it
        // off. Without the key the current setting stays.
        spectralDensity->set(tree.get<int64_t>("normalize", spectralDensity->get() ? 1 : 0) == 1);
    } else {
        loadKey(tree, "spectralDensity", *spectralDensity);
    }
    // onChangeBandwidthMode reads the bandwidth, the remembered bandwidth and the grid node, so
    // these have to be loaded before the mode.
    loadKey(tree, "bandwidthMode", *bandwidthMode);
    loadKey(tree, "maxBandwidth", *maxBandwidth);
    loadKey(tree, "bandwidthOverlap", *bandwidthOverlap);
    loadKey(tree, "omegaSuppression", *omegaSuppression);
    loadKey(tree, "phaseUnwrap", *phaseUnwrap);
    loadKey(tree, "sincFilter", *sincFilter);
    loadKey(tree, "awgControl", *awgControl);
    // An older key for the single plot. If both keys are present, the one read next is loaded
    // later and prevails.
    if (const auto plotTree = tree.get_child_optional("sweepPlot")) {
        plots[0]->load(*plotTree, version);
    }
    if (const auto plotTree = tree.get_child_optional(kPlotKeys[0])) {
        plots[0]->load(*plotTree, version);
        // Here the selection is rebuilt from the signals of the single plot. Their names can carry
        // display suffixes, which the last statement of load removes.
        if (version >= kSweeperSignalsInPlotVersion) {
            std::vector<std::string> texts;
            for (const PlotSignal& signal : plots[0]->getSignals()) {
                texts.push_back(signal.pair.toString());
            }
            signalSelect->setIfChanged(boost::algorithm::join(texts, ","));
        }
    }
    // Starts at 1 because the single plot has been handled above.
    for (std::size_t k = 1; k < kPlotCount; ++k) {
        if (const auto plotTree = tree.get_child_optional(kPlotKeys[k])) {
            plots[k]->load(*plotTree, version);
        }
    }
    // Makes the next call of each handler return at once. A preset applied after loading would
    // overwrite the bandwidth, order and settling values just read.
    skipApplicationChange = true;
    skipPrecisionChange = true;
    if (plotMath) {
        plotMath->load(tree, version);
    }
    if (historyList) {
        historyList->load(tree, version);
    }
    signalSelect->setIfChanged(normalisedSignalList(signalSelect->get()));
}

// Removes the display suffix from each entry and leaves its path, order and any duplicates as they
// are. If a suffix stayed in the list, onChangeSignalSelect would append another one to it.
std::string HTMLFigureSweep::normalisedSignalList(const std::string& list) const {
    std::vector<std::string> parts;
    boost::split(parts, list, boost::is_any_of(","));
    for (std::string& part : parts) {
        const PathSignalPair pair(part);
        part = PathSignalPair(pair.path, stripSweeperSignalSuffix(pair.signal)).toString();
    }
    return boost::algorithm::join(parts, ",");
}

}  // namespace kelvor::impl
