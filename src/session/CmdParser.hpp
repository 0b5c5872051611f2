#pragma once

#include <string>
#include <vector>

namespace kelvor {

// One browser command, read from the query text of a request (the part after its "?"): pairs of key and
// value separated by "&" or "=". Throws std::out_of_range when a key has no value.
class CmdParser {
public:
    explicit CmdParser(const std::string& query);
    virtual ~CmdParser() = default;

    std::vector<std::string> tokens;
    std::string action;
    std::vector<std::string> path;
    std::vector<std::string> data;
    std::string id;
    std::string parent;
    std::string format;
};

// The query of a command text (after its first "?", up to a second one); false when there is no "?".
bool commandQuery(const std::string& command, std::string& query);

// Decodes the fixed set of upper-case percent escapes that the pages send inside command values.
std::string urlDecode(const std::string& value);

}  // namespace kelvor
