#pragma once

#include <string>
#include <vector>

namespace kelvor::detail {

// The verbose syntax error of both grammars: "syntax error", then ", unexpected X" when there is a
// lookahead (empty name: none), then ", expecting A or B ..." for one to four expected tokens.
std::string syntaxErrorText(const std::string& unexpected, const std::vector<std::string>& expected);

// Bison 3.8 calls these "end of file" and "invalid token"; users know them as below.
inline const char* const endOfInputName = "$end";
inline const char* const undefinedTokenName = "$undefined";

}  // namespace kelvor::detail
