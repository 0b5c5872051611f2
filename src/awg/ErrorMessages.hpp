#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvor {

// The compiler's numbered message templates (placeholders %1% to %4%, filled with boost::format).
// Looking up a missing number inserts an empty template. Guarded by compileMutex().
extern std::map<int32_t, std::string> errMsg;

// English is the only language; any other code prints a notice and gets the English table.
std::map<int32_t, std::string> buildMessageTable(const std::string& language);

}  // namespace kelvor
