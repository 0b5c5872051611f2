/*
 * Appends cells to a buffer the caller owns. Each cell method first calls startCell, which writes
 * the separator unless the cell opens a line; end() closes the line and resets that state.
 */
#include "datafile/CSVLine.hpp"

#include <algorithm>
#include <charconv>

#include "base/FormatGeneral.hpp"

namespace kelvor {

namespace {

// append(pointer, length): the pointer pair would take the string's general iterator road.
void appendUpTo(std::string& buffer, const char* begin, const char* end) {
    buffer.append(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

void CSVLine::startCell() {
    if (!first_) {
        buffer_ += separator_;
    }
    first_ = false;
}

CSVLine& CSVLine::cell(uint64_t value) {
    startCell();
    // 24 bytes hold the longest 64-bit value, 20 characters, so to_chars cannot run out of room.
    char digits[24];
    appendUpTo(buffer_, digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
    return *this;
}

CSVLine& CSVLine::cell(int64_t value) {
    startCell();
    char digits[24];
    appendUpTo(buffer_, digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
    return *this;
}

CSVLine& CSVLine::cell(double value, int precision) {
    startCell();
    char digits[kFormatGeneralRoom];
    char* const end = formatGeneral(digits, digits + sizeof(digits), value, precision);
    if (decimalMark_ != '.') {
        std::replace(digits, end, '.', decimalMark_);
    }
    appendUpTo(buffer_, digits, end);
    return *this;
}

CSVLine& CSVLine::text(std::string_view value) {
    startCell();
    // An empty separator would be found in every text, hence the check before the search. With ";"
    // the text a;b is quoted, while a,b stays bare.
    const bool quote = value.find_first_of("\"\r\n") != std::string_view::npos ||
                       (!separator_.empty() && value.find(separator_) != std::string_view::npos);
    if (!quote) {
        buffer_ += value;
        return *this;
    }
    buffer_ += '"';
    for (char c : value) {
        // A quote inside is doubled: 5" becomes "5""".
        if (c == '"') {
            buffer_ += '"';
        }
        buffer_ += c;
    }
    buffer_ += '"';
    return *this;
}

CSVLine& CSVLine::raw(std::string_view value) {
    startCell();
    buffer_ += value;
    return *this;
}

void CSVLine::end() {
    buffer_ += "\r\n";
    // Without this the next line would begin with a separator.
    first_ = true;
}

}  // namespace kelvor
