#pragma once

#include <boost/format.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace kelvor {

// The compiler's numbered message templates (placeholders %1% to %4%, filled with boost::format).
// Looking up a missing number inserts an empty template. Guarded by compileMutex().
extern std::map<int32_t, std::string> errMsg;

// English is the only language; any other code prints a notice and gets the English table.
std::map<int32_t, std::string> buildMessageTable(const std::string& language);

// Message `number` filled with the arguments in order; missing or surplus arguments are not an error.
template <typename... Arguments>
std::string formatMessage(int32_t number, const Arguments&... arguments) {
    boost::format text(errMsg[number]);
    text.exceptions(boost::io::no_error_bits);
    ((text % arguments), ...);
    return text.str();
}

}  // namespace kelvor
