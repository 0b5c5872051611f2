#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// A number of a command that reads as a number but cannot be used: not finite, or a coordinate outside
// the 32-bit range.
class BadCommandValue : public std::domain_error {
public:
    BadCommandValue(const std::string& key, const std::string& value);
};

// A query with an empty key ("=x", "a=1&&b"): a malformed command like a key without a value, so it is
// an std::out_of_range to every caller that refuses those.
class EmptyCommandKey : public std::out_of_range {
public:
    EmptyCommandKey();
};

// One browser command, read from the query text of a request (the part after its "?"): pairs of key and
// value separated by "&" or "=". The lists of "path" and "data" are cut at raw commas before decoding, so
// an item holds a comma only when it was sent as "%2C". Throws std::out_of_range when a key has no value, EmptyCommandKey when a
// key is empty, boost::bad_lexical_cast when a number or flag does not read, and BadCommandValue when a
// number reads but is not finite or out of range.
class CmdParser {
public:
    explicit CmdParser(const std::string& query);
    // A command made on the server: parses nothing, the lists stay empty.
    CmdParser(std::string commandAction, std::string elementId, std::string commandFormat)
        : action(std::move(commandAction)), id(std::move(elementId)), format(std::move(commandFormat)) {}
    virtual ~CmdParser() = default;

    std::vector<std::string> tokens;
    std::string action;
    std::vector<std::string> path;
    std::vector<std::string> data;
    // The data entries as the user typed them, decoded but not escaped for XHTML: what names of files
    // are read from.
    std::vector<std::string> typedData;
    std::string id;
    std::string parent;
    std::string format;
    int32_t x = 0;
    int32_t y = 0;
    double scale = 1.0;
    double rotation = 0.0;
    double velocity = 0.0;
    bool live = false;
};

// The query of a command text (after its first "?", up to a second one); false when there is no "?".
bool commandQuery(const std::string& command, std::string& query);

// Decodes every percent escape of a command value once (RFC 3986: two hex digits of either case, one byte
// each); a "%" without two hex digits, and "%00", stay as they are. "+" is a plus.
std::string urlDecode(const std::string& value);

}  // namespace kelvor
