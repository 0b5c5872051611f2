#pragma once

#include "awg/AsmParseState.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvor::detail {

// Encodes one instruction into its word. Every wrong operand is reported (the word is then of no use);
// label references are resolved through the table.
uint32_t encodeAsmRecord(const AsmRecord& record, const AsmLabelTable& labels,
                         const std::function<void(const std::string&)>& report);

}  // namespace kelvor::detail
