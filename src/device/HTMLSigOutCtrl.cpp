/*
 * Binds one output's range node to a select on the page through rows read from a named
 * configuration rule. init() binds the parameters to their paths, and from then on the callbacks
 * drive everything. updateRangeOptions() loads the rows that onChangeRange() and
 * onChangeRangeSelect() translate through, so a translation refers to the rule loaded last.
 * Locking runs on a separate track: the usage bits pass through onChangeUsage() and
 * lockRangeSelect() and end as read-only flags on the controls.
 */
#include "device/HTMLSigOutCtrl.hpp"

#include "base/Logging.hpp"
#include "device/ControlLookup.hpp"
#include "device/ResourceLockBase.hpp"
#include "model/Device.hpp"
#include "node/PathIndex.hpp"
#include "ui/HTMLObjectSelect.hpp"

namespace kelvor::detail {
namespace {

// HTML entities for a thin space and the ohm sign, so the text has to reach the page unescaped.
constexpr const char* kLabel50 = "50&#8201;&#937;";
constexpr const char* kLabel100 = "100&#8201;&#937;";

}  // namespace

// The parameters made here exist even when init() never binds them. diff, diffLabel and usage
// start null and come into being only in init().
HTMLSigOutCtrl::HTMLSigOutCtrl(const std::string& elementId, const std::string& format,
                               const std::string& parentElementId, const PageServices& pageServices,
                               const Device& device)
    : HTMLObjectBase(elementId, format, parentElementId, pageServices),
      device_(device),
      range(std::make_shared<LocalParameterDouble>(pageServices)),
      rangeSelect(std::make_shared<LocalParameterInt>(pageServices, -1, true)),
      imp50(std::make_shared<LocalParameterBool>(pageServices)),
      autorange(std::make_shared<LocalParameterBool>(pageServices)) {}

void HTMLSigOutCtrl::init() {
    const int32_t output = index.of(getId());
    // Without an index nothing gets bound, so no callback of this control can run later.
    if (output < 0) {
        QO_LOG(logging::warning) << "Illegal index for sigout control extracted from id.";
        return;
    }
    const std::string node = "/" + device_.getSerial() + "/sigouts/" + std::to_string(output);
    addLocalParameter(range, node + "/range", &HTMLSigOutCtrl::onChangeRange);
    // The parent id keeps the choices of two parents apart, while both still work on the same
    // range node.
    addLocalParameter(rangeSelect, "/local/" + getParentId() + "/sigouts/" + std::to_string(output) + "/range",
                      &HTMLSigOutCtrl::onChangeRangeSelect);
    // On KX2 both keep their constructed values, which updateRangeOptions() and lockRangeSelect()
    // still read.
    if (!device_.isFamily(device_family::kx2)) {
        addLocalParameter(autorange, node + "/autorange", &HTMLSigOutCtrl::onChangeAutorange);
        addLocalParameter(imp50, node + "/imp50", &HTMLSigOutCtrl::onChangeImp50);
    }
    // Without this feature diff stays null, hence the test in updateRangeOptions(). onChangeDiff()
    // needs none, being registered only here.
    if (device_.hasFeature("DIFFOUT")) {
        createLocalParameter(diff, node + "/diff", false, &HTMLSigOutCtrl::onChangeDiff);
        createLocalParameter(diffLabel, "/local/sigouts/" + std::to_string(output) + "/difflabel",
                             std::string(kLabel50));
    }
    createLocalParameter(usage, "/local/" + device_.getSerial() + "/sigouts/" + std::to_string(output) + "/usage",
                         int64_t{0}, &HTMLSigOutCtrl::onChangeUsage);
}

void HTMLSigOutCtrl::onChildrenConstructed() {
    checkControlFamily(device_);
    if (device_.isFamily(device_family::kx2)) {
        updateRangeOptions();
    }
}

void HTMLSigOutCtrl::updateRangeOptions() {
    const auto select = findPageSelect(page(), getId() + "outrange", "HTMLSigOutCtrl");
    const bool differential = device_.hasFeature("DIFFOUT") && diff && diff->get();
    // With 50 ohm on and a differential output the name is sigout-range-50-diff; with both off it
    // is sigout-range-high.
    const std::string ruleName =
        std::string("sigout-range") + (imp50->get() ? "-50" : "-high") + (differential ? "-diff" : "");
    // Read before the select is tested, because the two range callbacks need the rows even on a
    // page without the select.
    ranges.readPageRule(page(), ruleName, "HTMLSigOutCtrl");
    if (!select) {
        return;
    }
    // Nothing to show before or after, so no redraw. Empty rows with old options still in the
    // select go on and clear them.
    if (ranges.empty() && select->getOptions().empty()) {
        return;
    }
    select->setOptions(ranges.selectOptions(), false);
    select->markChanged();
}

void HTMLSigOutCtrl::onChangeRange(const std::string& /*path*/) {
    // A range that matches no row leaves the select where it was.
    if (const std::optional<std::size_t> match = ranges.rowOf(range->get())) {
        rangeSelect->setIfChanged(static_cast<int64_t>(*match));
    }
}

void HTMLSigOutCtrl::onChangeRangeSelect(const std::string& /*path*/) {
    // No value means nothing is written. setIfChanged() also ends the circle in which range moves
    // the select and the select writes the range.
    if (const std::optional<double> chosen = ranges.rangeToWrite(rangeSelect->get(), range->get())) {
        range->setIfChanged(*chosen);
    }
}

void HTMLSigOutCtrl::lockRangeSelect() {
    // Both reasons to lock are joined here, so the end of one cannot unlock what the other still
    // holds. The autorange callback is bound before init() creates usage, hence the null test.
    const bool impedance = usage && (usage->get() & static_cast<int64_t>(kImpedanceLockBit)) != 0;
    rangeSelect->setReadOnlyUI(impedance || autorange->get());
}

void HTMLSigOutCtrl::onChangeAutorange(const std::string& /*path*/) {
    lockRangeSelect();
}

void HTMLSigOutCtrl::onChangeImp50(const std::string& /*path*/) {
    updateRangeOptions();
}

void HTMLSigOutCtrl::onChangeDiff(const std::string& /*path*/) {
    updateRangeOptions();
    diffLabel->setIfChanged(diff->get() ? kLabel100 : kLabel50);
}

void HTMLSigOutCtrl::onChangeUsage(const std::string& path) {
    // Levels count from 0: in /local/<serial>/sigouts/1/usage, level 3 is the 1. A path of another
    // output, or an index beyond the device's outputs, changes nothing.
    const uint64_t output = extractIndexFromPathLevel(path, 3);
    if (static_cast<int64_t>(output) != index.of(getId()) || output >= device_.featureCount(Feature_enum::sigouts)) {
        return;
    }
    const int64_t held = usage->get();
    const bool impedance = (held & static_cast<int64_t>(kImpedanceLockBit)) != 0;
    const std::string node = "/" + device_.getSerial() + "/sigouts/" + std::to_string(output);
    HTMLPathSubscription& table = page().paths;
    // Locked by path, since this control keeps no parameter for the on switch.
    table.setReadOnlyUI(node + "/on", impedance);
    imp50->setReadOnlyUI(impedance);
    lockRangeSelect();
    autorange->setReadOnlyUI(impedance);
    if (device_.isFamily(device_family::rq) && table.hasCallbacks(node + "/diff")) {
        table.setReadOnlyUI(node + "/diff", impedance);
    }
    if (!table.hasCallbacks(node + "/offset")) {
        return;
    }
    bool offsetHeld = (held & static_cast<int64_t>(kPidLockBit)) != 0;
    // The first output carries the bias of an impedance unit that applies one.
    for (uint64_t imp = 0; output == 0 && !offsetHeld && imp < device_.featureCount(Feature_enum::imps); ++imp) {
        // A unit counts only when its bias and the unit itself are both enabled. hasCallbacks()
        // comes first, so a value is read only from a path something on the page is bound to.
        const std::string unit = "/" + device_.getSerial() + "/imps/" + std::to_string(imp);
        offsetHeld = table.hasCallbacks(unit + "/bias/enable") && table.getInt(unit + "/bias/enable") != 0 &&
                     table.hasCallbacks(unit + "/enable") && table.getInt(unit + "/enable") != 0;
    }
    // The impedance bit alone does not lock the offset; it takes the PID bit or an applied bias.
    table.setReadOnlyUI(node + "/offset", offsetHeld);
}

}  // namespace kelvor::detail
