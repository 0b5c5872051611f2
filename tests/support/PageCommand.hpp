#pragma once

#include "model/CmdParser.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace kelvor::test {

// A command as the page sends it: every data item percent-encoded as encodeURIComponent does, the items
// joined by raw commas, read by the command parser. Without items there is no "data" key.
inline CmdParser pageCommand(const std::string& action, const std::vector<std::string>& items = {},
                             const std::string& id = {}) {
    std::string query = "action=" + action + (id.empty() ? "" : "&id=" + id);
    for (std::size_t i = 0; i < items.size(); ++i) {
        query += i == 0 ? "&data=" : ",";
        for (const char c : items[i]) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                c == '-' || c == '_' || c == '.') {
                query += c;
            } else {
                char escape[4];
                std::snprintf(escape, sizeof escape, "%%%02X", byte);
                query += escape;
            }
        }
    }
    return CmdParser(query);
}

}  // namespace kelvor::test
