#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// Builds the cells of CSV lines into a buffer: cells joined by the separator, lines ended by CR LF.
// Integers are formatted with std::to_chars, floating point as printf's %g (formatGeneral) with the given
// decimal mark; text cells holding the separator, a quote, CR or LF are quoted (RFC 4180).
class CSVLine {
public:
    CSVLine(std::string& buffer, const std::string& separator, char decimalMark = '.')
        : buffer_(buffer), separator_(separator), decimalMark_(decimalMark) {}

    CSVLine& cell(uint64_t value);
    CSVLine& cell(int64_t value);
    CSVLine& cell(uint32_t value) { return cell(static_cast<uint64_t>(value)); }
    CSVLine& cell(int32_t value) { return cell(static_cast<int64_t>(value)); }
    CSVLine& cell(uint16_t value) { return cell(static_cast<uint64_t>(value)); }
    CSVLine& cell(int16_t value) { return cell(static_cast<int64_t>(value)); }
    CSVLine& cell(uint8_t value) { return cell(static_cast<uint64_t>(value)); }
    // Significant digits as %g: 6 by default, 14 for frequencies.
    CSVLine& cell(double value, int precision = 6);
    CSVLine& text(std::string_view value);
    // The cell's text as it stands (header names).
    CSVLine& raw(std::string_view value);
    // An empty cell.
    CSVLine& empty() { return raw({}); }
    // Ends the line; the next cell starts a new one.
    void end();

private:
    void startCell();

    std::string& buffer_;
    const std::string& separator_;
    const char decimalMark_;
    bool first_ = true;
};

}  // namespace kelvor
