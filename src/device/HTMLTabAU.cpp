/*
 * Drives one arithmetic unit's figure for both unit kinds, with an AUKindNames table supplying the
 * names and the rounding rule that differ. init() binds the mode, the operands and the layout
 * values; onChildrenConstructed() then finds the two channel selects by id. After that a mode
 * change picks the sign, and an operand change refills its own select from the configuration.
 * onResize() works independently of these and only decides the column value.
 */
#include "device/HTMLTabAU.hpp"

#include "base/Logging.hpp"
#include "model/Device.hpp"
#include "model/DynamicUnit.hpp"
#include "model/UIConfig.hpp"
#include "model/UnitCalculator.hpp"
#include "node/PathIndex.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <cmath>
#include <stdexcept>

namespace kelvor::detail {

// Tabs keep a reference to one of these tables, not a copy, so the tables have to outlive them.
const AUKindNames kAUCartNames{"AUCart", "HTMLTabAUCart", "aucarts", "aucart", true};
const AUKindNames kAUPolarNames{"AUPolar", "HTMLTabAUPolar", "aupolars", "aupolar", false};

namespace {

// The sign between the operands by the unit's mode; mode 1 shows a divide line instead.
const char* operationSign(int64_t mode) {
    switch (mode) {
        case 0:
            return "+";
        case 2:
            return "&#215;";
        default:
            return "";
    }
}
// Must stay the mode for which operationSign() gives an empty sign, or sign and line would show
// together.
constexpr int64_t kDivideMode = 1;
// The operand's path holds its number at this level: /<device>/aucarts/<unit>/ops/<n>/value.
constexpr uint64_t kOperandLevel = 4;

}  // namespace

HTMLTabAU::HTMLTabAU(const AUKindNames& kind, const std::string& elementId, const std::string& format,
                     const std::string& parentElementId, const PageServices& pageServices,
                     InstrumentServices instrument)
    : HTMLFigureBase(kind.figureName, elementId, format, parentElementId, pageServices, instrument),
      kind_(kind),
      divideLine_(std::make_shared<LocalCallbackProxy>(pageServices)) {}

void HTMLTabAU::init() {
    HTMLFigureBase::init();
    const int32_t unit = index_.of(getId());
    // The parameters stay null after this return. No callback is registered then, but onResize()
    // can still come and tests for it.
    if (unit < 0) {
        QO_LOG(logging::error) << kind_.className << " - no valid index found on initialization.";
        return;
    }
    const std::string unitText = std::to_string(unit);
    const std::string node = "/" + instrument_.device.getSerial() + "/" + kind_.branch + "/" + unitText;
    const std::string local = std::string("/local/") + kind_.branch + "/" + unitText;
    createLocalParameter(mode_, node + "/mode", int64_t{0}, &HTMLTabAU::onChangeMode);
    createLocalParameter(operand_[0], node + "/ops/0/value", int64_t{0}, &HTMLTabAU::onChangeOperand);
    createLocalParameter(operand_[1], node + "/ops/1/value", int64_t{0}, &HTMLTabAU::onChangeOperand);
    createLocalParameter(opSign_, local + "/opsign", std::string("+"));
    // The line has no value to hold; the proxy only gives onChangeMode() a handle to hide it by.
    divideLine_->subscribePath(divideLine_, local + "/divideline");
    // The path has no unit number: one switch governs the layout of all units.
    createLocalParameter(dynamicLayout_, "/local/dynamiclilayout", true);
    // Per parent: two pages that show the same unit lay it out each by its own width.
    createLocalParameter(column_, "/local/" + getParentId() + kind_.idWord + unitText + "col", int64_t{1});
}

void HTMLTabAU::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on " << kind_.className << ". This is usually not needed.";
    markChanged();
}

void HTMLTabAU::onChildrenConstructed() {
    for (int n = 0; n < 2; ++n) {
        // For the cartesian kind this gives the tab's id followed by aucartchannel0 and
        // aucartchannel1.
        const std::string selectId = getId() + kind_.idWord + "channel" + std::to_string(n);
        if (!page().ids.contains(selectId)) {
            QO_LOG(logging::error) << kind_.className << " - select box object with id '" << selectId
                                   << "' not found.";
            // Goes on to the other select, so one missing select does not disable both. The empty
            // slot is reported when its operand changes.
            continue;
        }
        // An object of another type gives null here and is then treated like a missing one.
        channelSelect_[n] = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId));
    }
}

void HTMLTabAU::onChangeMode(const std::string& /*path*/) {
    const int64_t mode = mode_->get();
    opSign_->setIfChanged(std::string(operationSign(mode)));
    divideLine_->setHiddenUI(mode != kDivideMode);
}

void HTMLTabAU::onChangeOperand(const std::string& path) {
    // In /<device>/aucarts/0/ops/1/value, level 4 counted from 0 is the 1. Any other nonzero
    // number also means the second operand, which keeps the array index within 0 and 1.
    const bool second = extractIndexFromPathLevel(path, kOperandLevel) != 0;
    const int64_t signal = operand_[second ? 1 : 0]->get();
    const auto& select = channelSelect_[second ? 1 : 0];
    if (!select) {
        QO_LOG(logging::error) << kind_.className << " - select object pointer not valid.";
        return;
    }
    // Without a configuration the signal cannot be turned into a feature, so the select keeps its
    // options.
    if (!page().rules.uiConfig) {
        return;
    }
    // Strict: a signal the configuration does not know leaves the select as it was.
    const auto& entry = page().rules.uiConfig->getRanges()
                            .at(std::string(kind_.idWord) + "-signal-channel-select")
                            .at(std::to_string(signal));
    select->setOptions(instrument_.device.createSelectOptions(entry.feature), true);
    select->markChanged();
}

void HTMLTabAU::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    const int32_t unit = index_.of(getId());
    // With the switch off, the column keeps its last value.
    if (!dynamicLayout_ || !dynamicLayout_->get() || unit < 0) {
        return;
    }
    const auto cartesian = static_cast<double>(instrument_.device.featureCount(Feature_enum::aucarts));
    const auto polar = static_cast<double>(instrument_.device.featureCount(Feature_enum::aupolars));
    const double total = cartesian + polar;
    // The total of 0 is caught before it can become a divisor. If all units fit side by side, each
    // gets its column without any sharing.
    if (total == 0.0 || width >= kWidthPerUnit * total) {
        column_->setIfChanged(int64_t{1});
        return;
    }
    // Example: 2 cartesian and 2 polar units at width 1400, below 412 x 4 = 1648. 1400 / 436 is
    // about 3.21 columns, half of it about 1.61 for each kind. Cartesian rounds to 2 and polar
    // goes down to 1, three columns in all; rounding both to nearest would claim four.
    const double share = static_cast<double>(width) / kColumnWidth * (kind_.roundShareToNearest ? cartesian : polar) /
                         total;
    const double columns = kind_.roundShareToNearest ? std::round(share) : std::floor(share);
    // Units with the lowest numbers get the columns: with 1 column, unit 0 gets 1 and unit 1 gets
    // 0.
    column_->setIfChanged(int64_t{unit < columns ? 1 : 0});
}

}  // namespace kelvor::detail
