#pragma once

#include <string>

namespace kelvor {

// The decimal mark of the numbers in CSV files for the session's locale ("/local/locale"): a comma for
// "fr-CH", a point for every other locale and for none. Numbers are never grouped. A comma that separates
// the columns keeps the point, so that every cell stays one number.
char csvDecimalMark(const std::string& locale, const std::string& separator);

}  // namespace kelvor
