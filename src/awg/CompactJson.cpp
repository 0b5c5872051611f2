/*
 * Appends JSON strings and flat objects to a caller's buffer, without building a tree first.
 * appendJsonObject passes both keys and values through appendJsonString, so numbers and booleans
 * come out quoted as well.
 */
#include "awg/CompactJson.hpp"

namespace kelvor {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    out += '"';
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below; as unsigned they are copied unchanged, which keeps UTF-8
        // intact.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hexDigits[byte >> 4];
                    out += hexDigits[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void appendJsonObject(std::string& out, const JsonFields& fields) {
    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendJsonString(out, fields[i].first);
        out += ':';
        appendJsonString(out, fields[i].second);
    }
    out += '}';
}

}  // namespace kelvor
