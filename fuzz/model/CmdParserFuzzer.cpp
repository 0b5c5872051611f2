// The browser command parser, called as the session calls it: the query of a command text. Its one
// documented failure (std::out_of_range for a key without a value) is allowed; any other exception, a
// crash or a sanitizer report is a finding.

#include "model/CmdParser.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string command(reinterpret_cast<const char*>(data), size);
    std::string query;
    if (!kelvor::commandQuery(command, query)) {
        query = command;
    }
    try {
        const kelvor::CmdParser parsed(query);
        (void)kelvor::urlDecode(parsed.action);
    } catch (const std::out_of_range&) {
    }
    return 0;
}
