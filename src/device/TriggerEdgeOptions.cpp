/*
 * Picks a configuration rule by trigger source and hands its options to the select, which is then
 * marked as changed.
 */
#include "device/TriggerEdgeOptions.hpp"

#include "base/Logging.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLObjectSelect.hpp"

namespace kelvor::detail {
namespace {

// Trigger sources above this are the AWG triggers.
constexpr int64_t kLastTriggerInput = 5;

}  // namespace

void fillTriggerEdgeSelect(const PageServices& page, const std::shared_ptr<HTMLObjectSelect>& select,
                           int64_t triggerSource, const std::string& owner) {
    // The limit itself still belongs to the inputs: source 5 gives demodtriggermode-trigger,
    // source 6 gives demodtriggermode-awg.
    const std::string ruleName =
        std::string("demodtriggermode-") + (triggerSource > kLastTriggerInput ? "awg" : "trigger");
    SelectOptionList options;
    if (page.rules.uiConfig) {
        const ConfigRule& rule = page.rules.uiConfig->getRule(ruleName);
        if (rule.element.empty()) {
            QO_LOG(logging::error) << owner << " no select options found by the rule " << ruleName;
        }
        options = rule.selectOptions();
    }
    // Nothing is redrawn when both the old and the new list are empty. An empty new list still
    // replaces existing options, so stale ones do not stay.
    if (select && !(options.empty() && select->getOptions().empty())) {
        select->setOptions(std::move(options), false);
        select->markChanged();
    }
}

}  // namespace kelvor::detail
