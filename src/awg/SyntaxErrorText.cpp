/*
 * Builds the text of a syntax error, such as "syntax error, unexpected X, expecting A or B";
 * without an unexpected token the expected ones are ignored.
 */
#include "awg/SyntaxErrorText.hpp"

namespace kelvor::detail {

std::string syntaxErrorText(const std::string& unexpected, const std::vector<std::string>& expected) {
    std::string message = "syntax error";
    if (unexpected.empty()) {
        return message;
    }
    message += ", unexpected " + unexpected;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        message += (i == 0 ? ", expecting " : " or ") + expected[i];
    }
    return message;
}

}  // namespace kelvor::detail
