/*
 * Reads the query text of a browser command into typed fields. commandQuery cuts the query out of
 * the command, and the CmdParser constructor splits it into alternating keys and values, decodes
 * each value and stores it by key. Splitting comes before decoding, so an encoded separator stays
 * part of its value. Unknown keys are ignored, a repeated key overwrites the earlier value, and
 * bad input ends in an exception.
 */
#include "model/CmdParser.hpp"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/SplitText.hpp"
#include "base/UrlDecode.hpp"
#include "base/XmlEscape.hpp"

namespace kelvor {
namespace {

// lexical_cast reads "nan" and "inf" as numbers, so they need a check of their own; text that is
// no number already throws there.
double finiteNumber(const std::string& key, const std::string& value) {
    const double number = boost::lexical_cast<double>(value);
    if (!std::isfinite(number)) {
        throw BadCommandValue(key, value);
    }
    return number;
}

// Truncated toward zero; a coordinate that does not fit is a bad command rather than a wrapped one.
int32_t coordinate(const std::string& key, const std::string& value) {
    const double number = std::trunc(finiteNumber(key, value));
    // Both limits are exact as doubles, and the check must precede the cast, which is undefined
    // for a value that does not fit. Truncation comes first: -12.9 becomes -12, and 2147483647.5
    // still fits.
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
        throw BadCommandValue(key, value);
    }
    return static_cast<int32_t>(number);
}

// A list is cut at its raw commas before its pieces are decoded: an encoded comma ("%2C") belongs to its
// piece, so a name with a comma arrives whole.
std::vector<std::string> decodedList(const std::string& raw) {
    std::vector<std::string> pieces = splitAtAny(raw, ",");
    for (std::string& piece : pieces) {
        piece = urlDecode(piece);
    }
    return pieces;
}

}  // namespace

BadCommandValue::BadCommandValue(const std::string& key, const std::string& value)
    : std::domain_error("Bad command: the value of '" + key + "' is out of range: " + value) {}

EmptyCommandKey::EmptyCommandKey() : std::out_of_range("Bad command: a key of the query is empty.") {}

std::string urlDecode(const std::string& value) {
    std::string decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it is.
        const std::optional<int> high =
            value[i] == '%' && i + 2 < value.size() ? hexDigitValue(value[i + 1]) : std::nullopt;
        const std::optional<int> low = high ? hexDigitValue(value[i + 2]) : std::nullopt;
        // NUL names nothing here and would cut every C string it reached: it stays escaped.
        if (!low || *high * 16 + *low == 0) {
            decoded += value[i];
            continue;
        }
        decoded += static_cast<char>(*high * 16 + *low);
        // Together with the loop's own step this passes the whole escape, so decoded text is not
        // decoded again: "%2541" becomes "%41".
        i += 2;
    }
    return decoded;
}

// For "a?x=1?y=2" the query is "x=1"; for "a?" it is empty and the result still true. Without a
// "?" the query keeps its old content.
bool commandQuery(const std::string& command, std::string& query) {
    const std::size_t start = command.find('?');
    if (start == std::string::npos) {
        return false;
    }
    const std::size_t end = command.find('?', start + 1);
    query.assign(command, start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    return true;
}

CmdParser::CmdParser(const std::string& query) {
    tokens = splitAtAny(query, "&=");
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        const std::string& key = tokens.at(i);
        // at() makes the missing value of an odd last key throw std::out_of_range. Pairs go by
        // position only: "a=b=c" gives the pair a, b and then the key c without a value.
        const std::string& raw = tokens.at(i + 1);
        const std::string value = urlDecode(raw);
        if (key.empty()) {
            throw EmptyCommandKey();
        }
        if (key == "action") {
            action = value;
        } else if (key == "path") {
            path = decodedList(raw);
        } else if (key == "id") {
            id = value;
        } else if (key == "parent") {
            parent = value;
        } else if (key == "data") {
            // With exactly one path the data is one value and keeps its raw commas. This depends
            // on the order of the keys: "path=p&data=1,2" gives one entry, while "data=1,2&path=p"
            // gives two, since path is still empty when data is read.
            if (path.size() == 1) {
                typedData.push_back(value);
            } else {
                typedData = decodedList(raw);
            }
            // Escaping works on a copy, so typedData keeps the plain text; both lists have the
            // same length and order.
            data = typedData;
            for (std::string& entry : data) {
                escapeXml(entry);
            }
        } else if (key == "format") {
            format = value;
        } else if (key == "x") {
            x = coordinate(key, value);
        } else if (key == "y") {
            y = coordinate(key, value);
        } else if (key == "scale") {
            scale = finiteNumber(key, value);
        } else if (key == "rotation") {
            rotation = finiteNumber(key, value);
        } else if (key == "velocity") {
            velocity = finiteNumber(key, value);
        } else if (key == "live") {
            live = boost::lexical_cast<bool>(value);
        }
    }
}

}  // namespace kelvor
