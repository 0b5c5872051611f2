#include "model/CmdParser.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/XmlEscape.hpp"

namespace kelvor {
namespace {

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
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
        throw BadCommandValue(key, value);
    }
    return static_cast<int32_t>(number);
}

}  // namespace

BadCommandValue::BadCommandValue(const std::string& key, const std::string& value)
    : std::domain_error("Bad command: the value of '" + key + "' is out of range: " + value) {}

EmptyCommandKey::EmptyCommandKey() : std::out_of_range("Bad command: a key of the query is empty.") {}

std::string urlDecode(const std::string& value) {
    static const std::array<std::pair<const char*, const char*>, 27> escapes = {{
        {"%0A", "\n"}, {"%09", "\t"}, {"%0D", "\r"}, {"%20", " "}, {"%22", "\""}, {"%23", "#"}, {"%24", "$"},
        {"%25", "%"},  {"%26", "&"},  {"%2B", "+"},  {"%2C", ","}, {"%2F", "/"},  {"%3A", ":"}, {"%3B", ";"},
        {"%3C", "<"},  {"%3D", "="},  {"%3E", ">"},  {"%3F", "?"}, {"%40", "@"},  {"%5B", "["}, {"%5C", "\\"},
        {"%5D", "]"},  {"%5E", "^"},  {"%60", "`"},  {"%7B", "{"}, {"%7C", "|"},  {"%7D", "}"},
    }};
    std::string decoded = value;
    // Most values hold no escape: no pass over the table for them.
    if (value.find('%') == std::string::npos) {
        return decoded;
    }
    for (const auto& [escape, character] : escapes) {
        boost::replace_all(decoded, escape, character);
    }
    return decoded;
}

bool commandQuery(const std::string& command, std::string& query) {
    std::vector<std::string> pieces;
    boost::split(pieces, command, boost::is_any_of("?"));
    if (pieces.size() < 2) {
        return false;
    }
    query = pieces[1];
    return true;
}

CmdParser::CmdParser(const std::string& query) {
    boost::split(tokens, query, boost::is_any_of("&="));
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        const std::string& key = tokens.at(i);
        const std::string value = urlDecode(tokens.at(i + 1));
        if (key.empty()) {
            throw EmptyCommandKey();
        }
        if (key == "action") {
            action = value;
        } else if (key == "path") {
            boost::split(path, value, boost::is_any_of(","));
        } else if (key == "id") {
            id = value;
        } else if (key == "parent") {
            parent = value;
        } else if (key == "data") {
            if (path.size() == 1) {
                data.push_back(value);
            } else {
                boost::split(data, value, boost::is_any_of(","));
            }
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
