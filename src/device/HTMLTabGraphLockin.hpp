#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "model/ConfigRule.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {
class Device;
}  // namespace kelvor

namespace kelvor::detail {

// The widths of the block diagram's eight columns (collapsed, full) by family; only the reference side
// (column 0) and the output side (column 7) differ when collapsed.
struct GraphColumnWidth {
    int64_t collapsed;
    int64_t full;
};
std::vector<GraphColumnWidth> graphLockinColumnWidths(const Device& device);

// The graphical page of one demodulator (the element index): a block diagram of its signal path whose
// blocks are the template's live controls. The tab decides which blocks show (the input, reference input
// and external reference blocks by the configuration rule's UI blocks and the selects they answer to; the
// modulation block while the demodulator is a sideband of an enabled modulator; the KX2 external
// reference block in place of the signal path), mirrors the selected oscillator's frequency, usage and
// lock (the frequency field writes the oscillator: the tab's only write to the instrument), the signal
// outputs' differential and add states, fills the trigger edge select, and lays the columns out by its
// width and the session's layout mode ("/local/glockin/mode": 0 automatic, 1 never, 2 always collapsed).
// Runs on the session's thread; no field needs a lock.
class HTMLTabGraphLockin : public HTMLFigureBase {
public:
    static constexpr std::size_t kColumns = 8;
    static constexpr std::size_t kReferenceColumn = 0;
    static constexpr std::size_t kOutputColumn = 7;

    HTMLTabGraphLockin(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                       const PageServices& pageServices, InstrumentServices instrument, ConfigRule rule);

    void init() override;
    void handleChange(const std::string& path) override;
    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    void onChangeAdcSelect(const std::string& path);
    void onChangeExtrefInAdcSelect(const std::string& path);
    void onChangeExtrefSelect(const std::string& path);
    void onChangeGroupSigoutSel(const std::string& path);
    void onChangeTriggerSource(const std::string& path);
    void onChangeOscSelect(const std::string& path);
    void onChangeOscFreqDevice(const std::string& path);
    void onChangeOscUsage(const std::string& path);
    void onChangeOscLocked(const std::string& path);
    void onChangeOscFreqLocal(const std::string& path);
    void onChangeGOscUsage(const std::string& path);
    void updateSidebandDisplay(const std::string& path);
    void onChangeModCarrierOscSelect(const std::string& path);
    void updateCarrierFreq(const std::string& path);
    void onChangeSigoutDiff(const std::string& path);
    void onChangeSigoutAdd(const std::string& path);
    void onChangeMode(const std::string& path);

private:
    using ProxyMap = std::map<int64_t, std::shared_ptr<LocalCallbackProxy>>;
    using BlockPaths = std::array<ProxyMap, 2>;  // display 0 narrow, 1 regular

    std::string expand(const std::string& pathTemplate) const;
    std::shared_ptr<LocalCallbackProxy> proxyAt(const std::string& pathTemplate);
    void readBlock(const std::string& name, BlockPaths& blockPaths);
    void readBlocks(const std::vector<std::pair<std::string, BlockPaths*>>& blocks);
    bool showOne(BlockPaths& blockPaths, int64_t key);
    void showReferenceInput(bool same);
    bool hasReferenceInput() const;
    bool hasMod() const;
    bool isSidebandOf(uint64_t mod, int sideband) const;
    bool selectedOscValid() const;
    bool checkAdjustColWidth(int64_t& total, std::size_t column);
    std::size_t display() const { return collapsedColumns[kReferenceColumn] ? 0 : 1; }

    ConfigRule configRule;
    std::vector<GraphColumnWidth> columnWidths;
    std::vector<bool> collapsedColumns;
    ReplaceParamMap replacements;  // during init only
    std::shared_ptr<LocalParameterInt> adcSelect, extRefAdcSelect, extRefDemodUsage, oscSelect;
    std::vector<std::shared_ptr<LocalParameterDouble>> oscFreqs;
    std::vector<std::shared_ptr<LocalParameterInt>> oscUsages;
    std::vector<std::shared_ptr<LocalParameterBool>> oscLocked;
    std::shared_ptr<LocalParameterInt> gOscUsage;
    std::shared_ptr<LocalParameterDouble> oscFreq;
    std::shared_ptr<LocalParameterBool> tabOscLocked;
    std::vector<std::shared_ptr<LocalParameterInt>> colWidthParams;
    std::shared_ptr<LocalParameterInt> totalWidth;
    std::shared_ptr<LocalCallbackProxy> refBox, refDiagram, refInputSame, refInputDifferent;
    std::shared_ptr<LocalParameterInt> refInputExpCol;
    BlockPaths siginPaths, extrefinPaths, extrefPaths;
    std::shared_ptr<LocalCallbackProxy> sigoutBox, sigoutDiagram, auxBox, auxDiagram, extRefShow, modsShow;
    std::shared_ptr<LocalParameterDouble> carrierFreq;
    std::vector<std::shared_ptr<LocalParameterBool>> modEnables;
    std::vector<std::shared_ptr<LocalParameterInt>> modCarrierOscSelects, carrierHarmonics, sideband0Modes,
        sideband1Modes;
    std::shared_ptr<LocalParameterString> sidebandSign;
    std::vector<std::shared_ptr<LocalParameterBool>> sigoutOns, sigoutDiffs, diffSwitches, sigoutAdds,
        sigoutAddShows;
    std::shared_ptr<LocalCallbackProxy> siginUiBlock, lpUiBlock, transferUiBlock, demodUiBlock, outputsUiBlock;
    std::shared_ptr<LocalParameterInt> groupSigoutSel;
    std::shared_ptr<LocalCallbackProxy> kx2ExtRefSpecificShow, kx2ExtRefSpecificHide;
    std::shared_ptr<LocalParameterInt> layoutMode;
    std::vector<std::shared_ptr<LocalParameterInt>> demodSpecificShows;
    std::shared_ptr<LocalParameterInt> triggerSource;
};

}  // namespace kelvor::detail
