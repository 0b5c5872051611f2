/*
 * Fills the select for the amplitude unit of one signal output. init() binds the 50 ohm setting
 * and the chosen unit, onChildrenConstructed() finds the select, and onChangeOutImp50 rebuilds its
 * options from the configuration rule for the current setting. The select must be found before any
 * options can be filled in, so earlier calls return without effect.
 */
#include "device/HTMLOutAmpCtrl.hpp"

#include "base/Logging.hpp"
#include "device/ControlLookup.hpp"
#include "model/Device.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLObjectSelect.hpp"

namespace kelvor::detail {
namespace {

// Must equal device_rules::kDbm, as both are compared with the value under "/local/outampsel/".
constexpr int64_t kDbm = 2;

// The label with the suffix in the place of its "%s" (or "%d"); a label without one stays as it is.
std::string labelWithSuffix(std::string label, const std::string& suffix) {
    // Only the first placeholder found is replaced, and "%s" is tried before "%d".
    for (const char* place : {"%s", "%d"}) {
        if (const std::size_t at = label.find(place); at != std::string::npos) {
            return label.replace(at, 2, suffix);
        }
    }
    return label;
}

}  // namespace

HTMLOutAmpCtrl::HTMLOutAmpCtrl(const std::string& elementId, const std::string& format,
                               const std::string& parentElementId, const PageServices& pageServices,
                               const Device& device)
    : HTMLObjectBase(elementId, format, parentElementId, pageServices),
      device_(device),
      imp50(std::make_shared<LocalParameterBool>(pageServices)) {}

// outAmpSel is created here and stays null for an illegal index, which is why onChangeOutImp50
// tests it. imp50 exists from construction, so it can be read even on KX2, where it is bound to no
// path.
void HTMLOutAmpCtrl::init() {
    const int32_t output = index.of(getId());
    if (output < 0) {
        QO_LOG(logging::warning) << "Illegal index for sigout control extracted from id.";
        return;
    }
    if (!device_.isFamily(device_family::kx2)) {
        addLocalParameter(imp50, "/" + device_.getSerial() + "/sigouts/" + std::to_string(output) + "/imp50",
                          &HTMLOutAmpCtrl::onChangeOutImp50);
    }
    createLocalParameter(outAmpSel, "/local/outampsel/" + std::to_string(output), int64_t{0});
}

void HTMLOutAmpCtrl::onChildrenConstructed() {
    select = findPageSelect(page(), getId() + "sel", "HTMLOutAmpCtrl");
    checkControlFamily(device_);
    if (device_.isFamily(device_family::kx2)) {
        // No 50 ohm change is subscribed on KX2, so the options are filled in once by hand;
        // otherwise the select would get none from here.
        onChangeOutImp50(std::string());
    }
}

void HTMLOutAmpCtrl::onChangeOutImp50(const std::string& /*path*/) {
    if (!select) {
        return;
    }
    const int32_t output = index.of(getId());
    // Outputs count from 0 in paths but from 1 in labels: output 0 gets the suffix "1".
    const std::string suffix = device_.hasOption("DEMODRQ") && output >= 0 ? std::to_string(output + 1) : "";
    const std::string ruleName = std::string("outamp-select-50ohm-") + (imp50->get() ? "on" : "off");
    SelectOptionList options;
    const ConfigRule* rule = page().rules.uiConfig ? &page().rules.uiConfig->getRule(ruleName) : nullptr;
    if (rule == nullptr || rule->element.empty()) {
        QO_LOG(logging::error) << "onChangeOutImp50 no select options found by the rule " << ruleName;
    } else {
        for (std::size_t position = 0; position < rule->options.size(); ++position) {
            const auto& option = rule->options[position];
            // The option's value is its position in the rule, so the rule's order decides what is
            // written: position 2 is the one treated as dBm. Reordering the configuration would
            // change the meaning of stored choices.
            options.push_back(std::make_shared<HTMLObjectSelectOption>(
                std::to_string(position), labelWithSuffix(option.label, suffix), option.disabled, false));
        }
    }
    // With 50 ohm off, a dBm choice is given up only if there is a first option to take its place;
    // the empty check also protects front() when the rule was missing.
    const bool dropDbm = !imp50->get() && outAmpSel && outAmpSel->get() == kDbm && !options.empty();
    if (dropDbm) {
        options.front()->setSelected(true);
    }
    select->setOptions(std::move(options), !dropDbm);
    select->markChanged();
    if (dropDbm) {
        // What the select writes once bound; the device handler converts by this value at once.
        outAmpSel->setIfChanged(0);
    }
}

}  // namespace kelvor::detail
