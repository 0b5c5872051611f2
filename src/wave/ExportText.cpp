/*
 * Formats a coordinate pair into a stack buffer and writes it unformatted, so the stream's own
 * precision and width settings don't apply.
 */
#include "wave/ExportText.hpp"

#include <cstdio>

namespace kelvor {

void writeExportLine(std::ostream& out, const std::string& delimiter, double x, double y) {
    // The longest result has 19 characters (sign, 12 digits, point, e+308), so snprintf's return
    // value is exactly the length to write.
    char number[32];
    out.write(number, std::snprintf(number, sizeof number, "%0.12g", x));
    out << delimiter << ' ';
    out.write(number, std::snprintf(number, sizeof number, "%0.12g", y));
    out << "\r\n";
}

}  // namespace kelvor
