#pragma once

#include "model/SessionContext.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {
class HTMLObjectSelect;
}  // namespace kelvor

namespace kelvor::detail {

// Gives a demodulator's trigger edge select the options of the rule for its trigger source
// ("demodtriggermode-trigger" for the trigger inputs, "-awg" above them) and renders it again; an empty
// rule is logged naming `owner`. Without a select only the rule is checked.
void fillTriggerEdgeSelect(const PageServices& page, const std::shared_ptr<HTMLObjectSelect>& select,
                           int64_t triggerSource, const std::string& owner);

}  // namespace kelvor::detail
