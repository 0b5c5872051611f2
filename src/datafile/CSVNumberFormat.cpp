/*
 * Picks the decimal mark: "fr-CH" gives ',' with separator ";" but '.' with ",".
 */
#include "datafile/CSVNumberFormat.hpp"

namespace kelvor {

char csvDecimalMark(const std::string& locale, const std::string& separator) {
    const bool comma = locale == "fr-CH";
    return comma && separator.find(',') == std::string::npos ? ',' : '.';
}

}  // namespace kelvor
