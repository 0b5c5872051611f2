/*
 * Keeps the graphical diagram of one demodulator in step with the instrument: local fields mirror
 * its nodes, and proxies show or hide the picture that fits a selection. init has to run first, as
 * it builds the paths and fields the handlers use. A changed node leads to a handler that copies a
 * value between node and tab field, as for the oscillator's frequency, or picks a picture through
 * showOne. onResize settles the column widths and then picks the pictures again, because they come
 * in a narrow and a regular variant.
 */
#include "device/HTMLTabGraphLockin.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "device/ControlLookup.hpp"
#include "device/TriggerEdgeOptions.hpp"
#include "model/Device.hpp"
#include "node/PathIndex.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/property_tree/ptree.hpp>

namespace kelvor::detail {
namespace {

constexpr int64_t kAutomaticLayout = 0;
constexpr int64_t kNeverCollapse = 1;
constexpr int64_t kAlwaysCollapse = 2;
// The frequency field is the user's unless a PLL, a PID or the external reference holds the oscillator.
constexpr int64_t kOscFreqHolders = 0xE;
constexpr int64_t kBothSidebandsMode = 2;

// Decides whether init creates the reference input's fields at all, so the handlers that use them
// ask again before touching their pointers.
bool hasReferenceInputOptions(const Device& device) {
    return device.hasOption("DEMODNOMD") && !device.hasOption("IA");
}

}  // namespace

// The first and last columns have two different widths; the pairs between them are equal, so
// collapsing those would gain nothing. The full widths add up to 1460 for rq, 1258 for kx2 and
// 1265 otherwise, the collapsed ones to 940. The rq test comes first and wins over kx2.
std::vector<GraphColumnWidth> graphLockinColumnWidths(const Device& device) {
    const bool rq = device.isFamily(device_family::rq);
    const bool kx2 = !rq && device.isFamily(device_family::kx2);
    return {{215, rq ? 470 : kx2 ? 418 : 390}, {20, 20}, {75, 75}, {190, 190}, {20, 20}, {215, 215}, {20, 20},
            {185, rq ? 450 : kx2 ? 300 : 335}};
}

HTMLTabGraphLockin::HTMLTabGraphLockin(const std::string& elementId, const std::string& format,
                                       const std::string& parentElementId, const PageServices& pageServices,
                                       InstrumentServices instrument, ConfigRule rule)
    : HTMLFigureBase("Lockin", elementId, format, parentElementId, pageServices, instrument),
      configRule(std::move(rule)) {}

// Works with the placeholders as they stand at the moment of the call. The loops in init set
// $osc$, $mod$ and the like anew in each pass before they expand a path.
std::string HTMLTabGraphLockin::expand(const std::string& pathTemplate) const {
    return replaceParams(replacements, pathTemplate);
}

// The subscription is given the proxy's own shared pointer, which exists only once the object is
// made, so this takes a second step after construction.
std::shared_ptr<LocalCallbackProxy> HTMLTabGraphLockin::proxyAt(const std::string& pathTemplate) {
    auto proxy = std::make_shared<LocalCallbackProxy>(page());
    proxy->subscribePath(proxy, expand(pathTemplate));
    return proxy;
}

bool HTMLTabGraphLockin::hasReferenceInput() const {
    return hasReferenceInputOptions(instrument_.device);
}

bool HTMLTabGraphLockin::hasMod() const {
    return instrument_.device.hasOption("MOD");
}

void HTMLTabGraphLockin::readBlock(const std::string& name, BlockPaths& blockPaths) {
    const UIBlock& block = configRule.getUIBlock(name);
    // Position 0 holds the narrow pictures and the next one the regular pictures. showOne indexes
    // the same array with display(), so the two must agree on this order.
    for (std::size_t d = 0; d < blockPaths.size(); ++d) {
        for (const auto& [key, pathTemplate] : d == 0 ? block.narrowCases : block.regularCases) {
            blockPaths[d][key] = proxyAt(pathTemplate);
        }
    }
}

void HTMLTabGraphLockin::readBlocks(const std::vector<std::pair<std::string, BlockPaths*>>& blocks) {
    // A block the configuration lacks leaves its paths empty; the diagram goes on without it.
    try {
        // The first failure ends the loop, so the blocks after it in the list stay empty as well.
        // The signal input is read by a call of its own in init and does not depend on the
        // reference blocks.
        for (const auto& [name, blockPaths] : blocks) {
            readBlock(name, *blockPaths);
        }
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << error.what();
    }
}

void HTMLTabGraphLockin::init() {
    HTMLFigureBase::init();
    const Device& device = instrument_.device;
    columnWidths = graphLockinColumnWidths(device);
    const uint64_t demod = index;
    setReplaceParam(replacements, "device", device.getSerial());
    setReplaceParam(replacements, "tab", getId());
    setReplaceParam(replacements, "index", demod);
    const bool kx2 = device.isFamily(device_family::kx2);
    // Created even where no node gets attached below, because the reference input handlers read it
    // without a null check.
    adcSelect = std::make_shared<LocalParameterInt>(page());
    if (!(kx2 && device.demodHasFeature("oscselect", demod))) {
        createLocalParameter(adcSelect, expand("/$device$/demods/$index$/adcselect"), int64_t{0},
                             &HTMLTabGraphLockin::onChangeAdcSelect);
    }
    if (hasReferenceInput()) {
        readBlocks({{"extrefin", &extrefinPaths}, {"extref", &extrefPaths}});
        // The demodulator that serves reference 0. The two fields below follow that demodulator's
        // input and usage, not those of the tab's own one.
        setReplaceParam(replacements, "extrefdemod", device.extRefGetFeature("extrefdemod", 0));
        createLocalParameter(extRefAdcSelect, expand("/$device$/demods/$extrefdemod$/adcselect"), int64_t{0},
                             &HTMLTabGraphLockin::onChangeExtrefInAdcSelect);
        createLocalParameter(extRefDemodUsage, expand("/local/demods/$extrefdemod$/demodusage"), int64_t{0},
                             &HTMLTabGraphLockin::onChangeExtrefSelect);
        refInputSame = proxyAt("/local/$tab$/block/refinput/same");
        refInputDifferent = proxyAt("/local/$tab$/block/refinput/different");
        createLocalParameter(refInputExpCol, expand("/local/$tab$refinputexpcol"), int64_t{0});
    }
    if (device.hasOption("DEMOD") && device.isFamily(device_family::kx2 | device_family::jxr)) {
        const bool extRef = device.demodHasFeature("extrefchannel", demod);
        extRefShow = proxyAt("/local/demods/$index$/extref/show");
        outputsUiBlock = proxyAt("/local/$tab$/outputsuiblock");
        extRefShow->setHiddenUI(!extRef);
        outputsUiBlock->setHiddenUI(!extRef);
        // The handler of this field reads it without a null check; it is bound here alone, so it
        // runs only where the field exists.
        if (extRef) {
            createLocalParameter(groupSigoutSel, expand("/local/$tab$/groupsigoutsel"), int64_t{0},
                                 &HTMLTabGraphLockin::onChangeGroupSigoutSel);
        }
    }
    oscSelect = std::make_shared<LocalParameterInt>(page());
    if (device.demodHasFeature("oscselect", demod)) {
        // The demodulator's fixed oscillator, for the tab's own use: no path.
        oscSelect->setIfChanged(static_cast<int64_t>(device.demodGetFeature("oscselect", demod)));
    } else {
        createLocalParameter(oscSelect, expand("/$device$/demods/$index$/oscselect"), int64_t{0},
                             &HTMLTabGraphLockin::onChangeOscSelect);
    }
    // One entry per oscillator in ascending order, so that a position in these vectors is the
    // oscillator's number. selectedOscValid and the handlers index them directly with the
    // selection or with the number in a path.
    for (uint64_t osc = 0; osc < device.featureCount(Feature_enum::oscs); ++osc) {
        setReplaceParam(replacements, "osc", osc);
        appendLocalParameter(oscFreqs, expand("/$device$/oscs/$osc$/freq"), 0.0,
                             &HTMLTabGraphLockin::onChangeOscFreqDevice);
        appendLocalParameter(oscUsages, expand("/local/oscs/$osc$/oscusage"), int64_t{0},
                             &HTMLTabGraphLockin::onChangeOscUsage);
        appendLocalParameter(oscLocked, expand("/local/oscs/$osc$/locked"), false,
                             &HTMLTabGraphLockin::onChangeOscLocked);
    }
    // Muted until the oscillator's frequency came in: the field's 0 must not reach the instrument.
    oscFreq = std::make_shared<LocalParameterDouble>(page(), 0.0, true);
    addLocalParameter(oscFreq, expand("/local/$tab$/$index$/oscfreq"), &HTMLTabGraphLockin::onChangeOscFreqLocal);
    createLocalParameter(tabOscLocked, expand("/local/$tab$/$index$/osclocked"), false);
    createLocalParameter(gOscUsage, expand("/local/oscs/$index$/goscusage"), int64_t{0},
                         &HTMLTabGraphLockin::onChangeGOscUsage);
    refBox = proxyAt("/local/$tab$/block/ref/box");
    refDiagram = proxyAt("/local/$tab$/block/ref/diagram");
    readBlocks({{"sigin", &siginPaths}});
    sigoutBox = proxyAt("/local/$tab$/block/sigout/box");
    sigoutDiagram = proxyAt("/local/$tab$/block/sigout/diagram");
    auxBox = proxyAt("/local/$tab$/block/aux/box");
    auxDiagram = proxyAt("/local/$tab$/block/aux/diagram");
    // One layout mode for every graphical lock-in of the session.
    createLocalParameter(layoutMode, "/local/glockin/mode", int64_t{0}, &HTMLTabGraphLockin::onChangeMode);
    collapsedColumns.assign(columnWidths.size(), false);
    for (std::size_t column = 0; column < columnWidths.size(); ++column) {
        setReplaceParam(replacements, "col", column);
        appendLocalParameter(colWidthParams, expand("/local/$tab$/col/$col$/width"), columnWidths[column].full);
    }
    createLocalParameter(totalWidth, expand("/local/$tab$/totalwidth"), int64_t{width});
    if (hasMod()) {
        for (uint64_t mod = 0; mod < device.featureCount(Feature_enum::mods); ++mod) {
            setReplaceParam(replacements, "mod", mod);
            // The unit's carrier demodulator, needed for the harmonic's path below. The five
            // vectors filled in this loop are parallel: the same position means the same
            // modulation unit.
            setReplaceParam(replacements, "carrier", device.modGetFeature("moddemod", mod));
            appendLocalParameter(modEnables, expand("/$device$/mods/$mod$/enable"), false,
                                 &HTMLTabGraphLockin::updateSidebandDisplay);
            appendLocalParameter(modCarrierOscSelects, expand("/$device$/mods/$mod$/carrier/oscselect"), int64_t{0},
                                 &HTMLTabGraphLockin::onChangeModCarrierOscSelect);
            appendLocalParameter(sideband0Modes, expand("/$device$/mods/$mod$/sidebands/0/mode"), int64_t{0},
                                 &HTMLTabGraphLockin::updateSidebandDisplay);
            appendLocalParameter(sideband1Modes, expand("/$device$/mods/$mod$/sidebands/1/mode"), int64_t{0},
                                 &HTMLTabGraphLockin::updateSidebandDisplay);
            appendLocalParameter(carrierHarmonics, expand("/$device$/demods/$carrier$/harmonic"), int64_t{0},
                                 &HTMLTabGraphLockin::updateCarrierFreq);
        }
        createLocalParameter(carrierFreq, expand("/local/$tab$/mods/carrierfreq"), 0.0);
        modsShow = proxyAt("/local/$tab$/mods/show");
        createLocalParameter(sidebandSign, expand("/local/$tab$/mods/sidebandsign"), std::string());
    }
    const bool diffOut = device.hasFeature("DIFFOUT");
    for (uint64_t sigout = 0; sigout < device.featureCount(Feature_enum::sigouts); ++sigout) {
        setReplaceParam(replacements, "sigout", sigout);
        // Without DIFFOUT these two vectors stay empty while sigoutOns is still filled and bound
        // to the same handler, which is why onChangeSigoutDiff tests the feature again.
        if (diffOut) {
            appendLocalParameter(sigoutDiffs, expand("/$device$/sigouts/$sigout$/diff"), false,
                                 &HTMLTabGraphLockin::onChangeSigoutDiff);
            appendLocalParameter(diffSwitches, expand("/local/$tab$/$sigout$/diffswitch"), false,
                                 &HTMLTabGraphLockin::onChangeSigoutDiff);
        }
        appendLocalParameter(sigoutOns, expand("/$device$/sigouts/$sigout$/on"), false,
                             &HTMLTabGraphLockin::onChangeSigoutDiff);
        if (device.isFamily(device_family::kx2 | device_family::rq)) {
            appendLocalParameter(sigoutAdds, expand("/$device$/sigouts/$sigout$/add"), false,
                                 &HTMLTabGraphLockin::onChangeSigoutAdd);
            appendLocalParameter(sigoutAddShows, expand("/local/$tab$/sigouts/$sigout$/add"), false);
        }
    }
    for (uint64_t d = 0; d < device.featureCount(Feature_enum::alldemods); ++d) {
        setReplaceParam(replacements, "demod", d);
        appendLocalParameter(demodSpecificShows, expand("/local/$tab$/demod/$demod$/specific/show"), int64_t{0});
    }
    createLocalParameter(triggerSource, expand("/local/demods/$index$/triggersource"), int64_t{0},
                         &HTMLTabGraphLockin::onChangeTriggerSource);
    if (kx2) {
        siginUiBlock = proxyAt("/local/$tab$/siginuiblock");
        lpUiBlock = proxyAt("/local/$tab$/lpuiblock");
        transferUiBlock = proxyAt("/local/$tab$/transferuiblock");
        demodUiBlock = proxyAt("/local/$tab$/demoduiblock");
        kx2ExtRefSpecificHide = proxyAt("/local/$tab$/kx2extrefspecific/hide");
        kx2ExtRefSpecificShow = proxyAt("/local/$tab$/kx2extrefspecific/show");
        // The search runs over the references because the link is stored there: a reference names
        // its demodulator. It stops at the first match. For such a demodulator the ordinary input,
        // filter, transfer and output blocks give way to the part specific to the reference.
        bool isExtRefDemod = false;
        for (uint64_t ref = 0; ref < device.featureCount(Feature_enum::extrefs) && !isExtRefDemod; ++ref) {
            isExtRefDemod = device.extRefGetFeature("extrefdemod", ref) == demod;
        }
        for (const auto& block : {siginUiBlock, lpUiBlock, transferUiBlock, demodUiBlock, kx2ExtRefSpecificHide}) {
            block->setHiddenUI(isExtRefDemod);
        }
        kx2ExtRefSpecificShow->setHiddenUI(!isExtRefDemod);
    }
    // The placeholders are needed during init alone. A call of expand or proxyAt after this point
    // would find no values for them, so new paths belong above this line.
    replacements.clear();
}

void HTMLTabGraphLockin::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabGraphLockin. This is usually not needed.";
    markChanged();
}

// The page has such a field for every demodulator of the instrument; the one at the tab's own
// index stays visible.
void HTMLTabGraphLockin::onChildrenConstructed() {
    for (std::size_t d = 0; d < demodSpecificShows.size(); ++d) {
        demodSpecificShows[d]->setHiddenUI(d != index);
    }
}

void HTMLTabGraphLockin::save(boost::property_tree::ptree& tree) {
    // The pointer is tested too, because the field is made in init and saving may be asked for
    // earlier.
    if (hasReferenceInput() && refInputExpCol) {
        tree.put("refinputexpcol", refInputExpCol->get());
    }
}

void HTMLTabGraphLockin::load(const boost::property_tree::ptree& tree, int32_t /*version*/) {
    if (hasReferenceInput() && refInputExpCol) {
        // Settings without this key fall back to the current value, so loading them leaves the
        // field as it is.
        refInputExpCol->setIfChanged(tree.get<int64_t>("refinputexpcol", refInputExpCol->get()));
    }
}

// --- UI blocks and select rules ---

bool HTMLTabGraphLockin::showOne(BlockPaths& blockPaths, int64_t key) {
    // Both variants must know the key before anything is hidden. An unknown key thus leaves the
    // former picture in place, and the lookup by key further down cannot insert an empty pointer
    // into the map.
    if (!blockPaths[0].contains(key) || !blockPaths[1].contains(key)) {
        return false;
    }
    // Both variants are cleared, not just the current one, since a resize may have switched
    // display() after the last picture was chosen.
    for (auto& shown : blockPaths) {
        for (auto& [value, proxy] : shown) {
            proxy->setHiddenUI(true);
        }
    }
    blockPaths[display()][key]->setHiddenUI(false);
    return true;
}

void HTMLTabGraphLockin::showReferenceInput(bool same) {
    refInputSame->setHiddenUI(!same);
    refInputDifferent->setHiddenUI(same);
}

void HTMLTabGraphLockin::onChangeAdcSelect(const std::string& /*path*/) {
    // An empty map means that the configuration block could not be read, which is reported apart
    // from a single unknown input.
    if (siginPaths[0].empty() || siginPaths[1].empty()) {
        QO_LOG(logging::error) << "onChangeAdcSelect: No definition found in configuration file.";
        return;
    }
    const int64_t input = adcSelect->get();
    if (!showOne(siginPaths, input)) {
        QO_LOG(logging::error) << "onChangeAdcSelect: No definition found for selected adcselect index " << input
                               << ".";
        return;
    }
    // Whether the reference shares the signal's input depends on this selection as well, so that
    // picture is renewed too.
    onChangeExtrefInAdcSelect({});
}

void HTMLTabGraphLockin::onChangeExtrefInAdcSelect(const std::string& /*path*/) {
    // onChangeAdcSelect calls this on every instrument, also on those without a reference input,
    // where the pointer is null and the maps are empty.
    if (!hasReferenceInput() || !extRefAdcSelect || extrefinPaths[0].empty() || extrefinPaths[1].empty()) {
        return;
    }
    const int64_t input = extRefAdcSelect->get();
    if (!showOne(extrefinPaths, input)) {
        QO_LOG(logging::error) << "onChangeExtrefInAdcSelect: No definition found for selected adcExtrefSel index "
                               << input << ".";
        return;
    }
    // The shared picture needs equal inputs and a reference in use: with input 1 on both sides but
    // usage 0, the separate picture is shown. onChangeExtrefSelect applies the same condition, so
    // the result does not depend on which of the two changed last.
    showReferenceInput(input == adcSelect->get() && extRefDemodUsage->get() != 0);
}

void HTMLTabGraphLockin::onChangeExtrefSelect(const std::string& /*path*/) {
    if (!hasReferenceInput() || !extRefDemodUsage || extrefPaths[0].empty() || extrefPaths[1].empty()) {
        return;
    }
    const int64_t usage = extRefDemodUsage->get();
    if (!showOne(extrefPaths, usage)) {
        QO_LOG(logging::error) << "onChangeExtrefSelect: No definition found for selected adcExtrefSel index "
                               << usage << ".";
        return;
    }
    showReferenceInput(adcSelect->get() == extRefAdcSelect->get() && usage != 0);
}

void HTMLTabGraphLockin::onChangeGroupSigoutSel(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called onChangeGroupSigoutSel with value " << groupSigoutSel->get();
    const Device& device = instrument_.device;
    // Counts the demodulators with an external reference channel that come before the tab's own.
    // If demodulators 3 and 7 had one, the tab of demodulator 7 would get rank 1. The field is set
    // back to this rank whatever value was chosen.
    int64_t rank = 0;
    for (uint64_t d = 0; d < device.featureCount(Feature_enum::alldemods); ++d) {
        const bool extRef = device.demodHasFeature("extrefchannel", d);
        if (d == index) {
            if (extRef) {
                groupSigoutSel->setIfChanged(rank);
            }
            return;
        }
        rank += extRef ? 1 : 0;
    }
}

void HTMLTabGraphLockin::onChangeTriggerSource(const std::string& /*path*/) {
    // The element's id is put together from the tab's id, the fixed middle part and the
    // demodulator's number; the page has to use the same pattern for the select to be found.
    const auto select =
        findPageSelect(page(), getId() + "diagrammdedgesel" + std::to_string(index), "HTMLTabGraphLockin");
    fillTriggerEdgeSelect(page(), select, triggerSource->get(), "HTMLTabLockin");
}

// --- oscillator, modulation and output mirrors ---

bool HTMLTabGraphLockin::selectedOscValid() const {
    // The cast turns a negative selection into a huge number, so one comparison covers both ends.
    // It also fails while init has not yet filled the vector up to the selected oscillator.
    return static_cast<uint64_t>(oscSelect->get()) < oscFreqs.size();
}

void HTMLTabGraphLockin::onChangeOscFreqDevice(const std::string& /*path*/) {
    if (!selectedOscValid()) {
        return;
    }
    // The selected oscillator is read whichever one changed, so the path is not needed and
    // onChangeOscSelect can call this with an empty one. The carrier may run on another oscillator
    // than the selected one, hence the update that follows.
    oscFreq->setIfChanged(oscFreqs[static_cast<std::size_t>(oscSelect->get())]->get());
    updateCarrierFreq({});
}

void HTMLTabGraphLockin::onChangeOscFreqLocal(const std::string& /*path*/) {
    // The way back from the tab's field to the node. Both directions write through setIfChanged,
    // so a value that has gone round once settles there.
    if (selectedOscValid()) {
        oscFreqs[static_cast<std::size_t>(oscSelect->get())]->setIfChanged(oscFreq->get());
    }
}

void HTMLTabGraphLockin::onChangeGOscUsage(const std::string& /*path*/) {
    // The mask covers bits 1 to 3. A usage of 1 leaves the field editable, while 5 contains bit 2
    // and makes it read-only.
    oscFreq->setReadOnlyUI((gOscUsage->get() & kOscFreqHolders) != 0);
}

void HTMLTabGraphLockin::onChangeOscUsage(const std::string& path) {
    // The number sits at level 2 of the path, so "/local/oscs/3/oscusage" gives 3. Changes of
    // oscillators other than the selected one are passed over.
    const uint64_t osc = extractIndexFromPathLevel(path, 2);
    if (static_cast<int64_t>(osc) == oscSelect->get() && osc < oscUsages.size()) {
        gOscUsage->setIfChanged(oscUsages[osc]->get());
    }
}

void HTMLTabGraphLockin::onChangeOscLocked(const std::string& path) {
    const uint64_t osc = extractIndexFromPathLevel(path, 2);
    if (static_cast<int64_t>(osc) == oscSelect->get() && osc < oscLocked.size()) {
        tabOscLocked->setIfChanged(oscLocked[osc]->get());
    }
}

void HTMLTabGraphLockin::onChangeOscSelect(const std::string& /*path*/) {
    onChangeOscFreqDevice({});
    updateSidebandDisplay({});
    // The two handlers take the oscillator from the path, so the paths are built here as if those
    // fields had changed. Otherwise the tab would keep the usage and the lock of the oscillator
    // selected before.
    const std::string osc = std::to_string(oscSelect->get());
    onChangeOscUsage("/local/oscs/" + osc + "/oscusage");
    onChangeOscLocked("/local/oscs/" + osc + "/locked");
}

bool HTMLTabGraphLockin::isSidebandOf(uint64_t mod, int sideband) const {
    // The sidebands are the two demodulators right after the carrier: with the carrier on
    // demodulator 3, sideband 0 is 4 and sideband 1 is 5.
    return index == instrument_.device.modGetFeature("moddemod", mod) + 1 + static_cast<uint64_t>(sideband);
}

void HTMLTabGraphLockin::updateCarrierFreq(const std::string& /*path*/) {
    if (!hasMod()) {
        return;
    }
    for (uint64_t mod = 0; mod < modCarrierOscSelects.size(); ++mod) {
        // The carrier's frequency matters to a tab that shows one of the unit's sidebands. It is
        // the harmonic times the frequency of the carrier's oscillator: harmonic 2 at 1 MHz gives
        // 2 MHz.
        if (!isSidebandOf(mod, 0) && !isSidebandOf(mod, 1)) {
            continue;
        }
        const auto osc = static_cast<uint64_t>(modCarrierOscSelects[mod]->get());
        if (osc < oscFreqs.size()) {
            carrierFreq->setIfChanged(static_cast<double>(carrierHarmonics[mod]->get()) * oscFreqs[osc]->get());
        }
    }
}

void HTMLTabGraphLockin::updateSidebandDisplay(const std::string& /*path*/) {
    if (!hasMod()) {
        return;
    }
    int64_t mode = 0;
    // Stops at the first enabled unit that gives this demodulator a sideband mode other than 0. A
    // disabled unit, or one whose sideband is off, lets the search go on, and 0 at the end hides
    // the modulation part.
    for (uint64_t mod = 0; mod < modEnables.size() && mode == 0; ++mod) {
        if (!modEnables[mod]->get()) {
            continue;
        }
        if (isSidebandOf(mod, 0)) {
            mode = sideband0Modes[mod]->get();
        } else if (isSidebandOf(mod, 1)) {
            mode = sideband1Modes[mod]->get();
        }
    }
    modsShow->setHiddenUI(mode == 0);
    if (mode != 0) {
        sidebandSign->setIfChanged(std::string(mode == kBothSidebandsMode ? "&#8212;" : ""));
    }
}

void HTMLTabGraphLockin::onChangeModCarrierOscSelect(const std::string& /*path*/) {
    updateSidebandDisplay({});
    updateCarrierFreq({});
}

void HTMLTabGraphLockin::onChangeSigoutDiff(const std::string& path) {
    // The output's number can come from the path alone, so an empty one leaves nothing to update.
    if (path.empty() || !instrument_.device.hasFeature("DIFFOUT")) {
        return;
    }
    const uint64_t sigout = extractIndexFromPathLevel(path, 2);
    // init appends to sigoutOns last in each pass, so its size is checked too before both nodes
    // are read. The switch is drawn as differential only while the output is also on.
    if (sigout < diffSwitches.size() && sigout < sigoutOns.size()) {
        diffSwitches[sigout]->setIfChanged(sigoutDiffs[sigout]->get() && sigoutOns[sigout]->get());
    }
}

void HTMLTabGraphLockin::onChangeSigoutAdd(const std::string& path) {
    const uint64_t sigout = extractIndexFromPathLevel(path, 2);
    // init appends the show field after its node's field, so a position valid here is valid in
    // sigoutAdds as well.
    if (sigout < sigoutAddShows.size()) {
        sigoutAddShows[sigout]->setHiddenUI(!sigoutAdds[sigout]->get());
    }
}

// --- column widths and layout ---

bool HTMLTabGraphLockin::checkAdjustColWidth(int64_t& total, std::size_t column) {
    // Returns whether the column was collapsed. In automatic mode a column stays full as soon as
    // the total fits, a total equal to the width included; the other two modes do not look at the
    // width.
    switch (layoutMode->get()) {
        case kAutomaticLayout:
            if (static_cast<int64_t>(width) >= total) {
                return false;
            }
            break;
        case kNeverCollapse:
            return false;
        case kAlwaysCollapse:
            break;
        default:
            QO_LOG(logging::warning) << "Undefined mode in checkAdjustColWidth on HTMLTabGraphLockin";
            return false;
    }
    // The caller's total shrinks by what was gained, so the next column is judged by the width
    // still needed.
    total += columnWidths[column].collapsed - columnWidths[column].full;
    colWidthParams[column]->setIfChanged(columnWidths[column].collapsed);
    collapsedColumns[column] = true;
    return true;
}

void HTMLTabGraphLockin::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    // A resize or a mode change may arrive before init has made the column fields; there is
    // nothing to lay out then.
    if (colWidthParams.size() != columnWidths.size() || !layoutMode) {
        return;  // not initialised
    }
    // Starts from full columns on each call, so a column collapsed earlier can open again when the
    // width has grown.
    int64_t total = 0;
    for (std::size_t column = 0; column < columnWidths.size(); ++column) {
        total += columnWidths[column].full;
        colWidthParams[column]->setIfChanged(columnWidths[column].full);
        collapsedColumns[column] = false;
    }
    // The order sets the priority: the output column gives way first and the reference column
    // follows if that was not enough. With a full total of 1265, a width of 1200 is met by the
    // first step, while at 1000 both collapse and 940 remain.
    const bool outputs = checkAdjustColWidth(total, kOutputColumn);
    sigoutBox->setHiddenUI(!outputs);
    sigoutDiagram->setHiddenUI(outputs);
    auxBox->setHiddenUI(!outputs);
    auxDiagram->setHiddenUI(outputs);
    const bool reference = checkAdjustColWidth(total, kReferenceColumn);
    refBox->setHiddenUI(!reference);
    refDiagram->setHiddenUI(reference);
    // The pictures are chosen through display(), so this must come after the columns are settled.
    // The first call also renews the reference input's picture.
    onChangeAdcSelect({});
    onChangeExtrefSelect({});
    // This is the width the columns need, which in automatic mode can still exceed the available
    // one when both have collapsed.
    totalWidth->setIfChanged(total);
}

void HTMLTabGraphLockin::onChangeMode(const std::string& /*path*/) {
    // The old size is not used by onResize, so zeros serve to run the whole layout again under the
    // new mode.
    onResize(0, 0);
}

}  // namespace kelvor::detail
