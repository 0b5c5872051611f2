/*
 * Converts discovery messages between JSON text and structs. A request is written by hand with
 * every text quoted, and an answer is repaired, parsed within bounds, checked for its type and
 * then read field by field. Missing fields become empty or zero, long texts and lists are cut, and
 * the caller's budget limits the entries taken over all answers that share it. The number parser
 * and the log filter at the end also serve callers outside.
 */
#include "dialog/DiscoveryMessages.hpp"

#include "base/BoundedMarkup.hpp"
#include "dialog/DiscoveryLimits.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <limits>
#include <sstream>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

// Lists inside one entry (addresses, interfaces) beyond this are dropped.
constexpr std::size_t maxListItems = 64;

// Counts bytes, not characters: a text of 300 bytes keeps its first 256.
std::string capped(std::string text) {
    if (text.size() > DiscoveryLimits::maxTextBytes) {
        text.resize(DiscoveryLimits::maxTextBytes);
    }
    return text;
}

// Quote and backslash are escaped too, so that no text can change the request's structure.
std::string jsonQuote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
            case '\n':
                quoted += "\\n";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + '"';
}

std::string jsonPair(const std::string& key, const std::string& value) {
    return jsonQuote(key) + ": " + jsonQuote(value);
}

// An empty list still yields a valid pair, such as "devices": [  ], so the request keeps its keys.
std::string jsonList(const std::string& key, const std::vector<std::string>& items) {
    std::string list = jsonQuote(key) + ": [ ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        list += (i == 0 ? "" : ", ") + jsonQuote(items[i]);
    }
    return list + " ]";
}

std::string text(const ptree& tree, const char* key) {
    return capped(tree.get<std::string>(key, ""));
}

std::vector<std::string> texts(const ptree& tree, const char* key) {
    std::vector<std::string> items;
    if (const auto list = tree.get_child_optional(key)) {
        for (const auto& child : *list) {
            if (items.size() == maxListItems) {
                break;
            }
            // The parser stores array items as children with empty keys, so just the data of each
            // child matters here.
            items.push_back(capped(child.second.data()));
        }
    }
    return items;
}

// The field's value when the text converts into its range, else 0.
template <class Number>
Number number(const ptree& tree, const char* key) {
    // For a 16-bit field "70000" gives 0, being above 65535. "-1" parses as 4294967295, which
    // gives 0 there too but stays as it is in a 32-bit field.
    const auto value = parseDiscoveryNumber(tree.get<std::string>(key, "0"));
    if (!value || *value > std::numeric_limits<Number>::max()) {
        return 0;
    }
    return static_cast<Number>(*value);
}

DiscoveryDeviceEntry readDevice(const ptree& tree) {
    DiscoveryDeviceEntry device;
    device.serial = text(tree, "serial");
    device.type = text(tree, "type");
    device.address = text(tree, "address");
    device.interfaces = texts(tree, "interfaces");
    device.connected = text(tree, "connected");
    const std::string available = tree.get<std::string>("available", "");
    // Only the exact texts "false" and "0" make a device unavailable; a missing field or other
    // text leaves it available.
    device.available = !(available == "false" || available == "0");
    device.owner = text(tree, "owner");
    device.status = text(tree, "status");
    device.options = text(tree, "options");
    return device;
}

std::vector<DiscoveryDeviceEntry> readDevices(const ptree& tree, DiscoveryBudget& budget) {
    std::vector<DiscoveryDeviceEntry> devices;
    if (const auto list = tree.get_child_optional("devices")) {
        for (const auto& child : *list) {
            // The budget is shared with the other device lists read on it, so a list can be cut
            // short by what earlier ones used.
            if (budget.devices == 0) {
                break;
            }
            --budget.devices;
            devices.push_back(readDevice(child.second));
        }
    }
    return devices;
}

DiscoveryServerEntry readServer(const ptree& tree, DiscoveryBudget& budget) {
    DiscoveryServerEntry server;
    server.type = text(tree, "type");
    server.addresses = texts(tree, "addresses");
    server.port = number<std::uint16_t>(tree, "port");
    server.apiVersion = number<std::uint32_t>(tree, "apiVersion");
    server.devices = readDevices(tree, budget);
    return server;
}

}  // namespace

// Meant to be made once and passed to every read of a cycle: the 1024 servers and 8192 devices are
// totals, not limits per answer.
DiscoveryBudget DiscoveryBudget::perCycle() {
    return {DiscoveryLimits::maxServersPerCycle, DiscoveryLimits::maxDevicesPerCycle};
}

// Numbers are sent as quoted texts, so version 3 becomes "version": "3". A `minDiscoveryVersion`
// of 0 means none and is left out.
std::string DiscoveryRequest::toJson() const {
    std::string json = "{\n" + jsonPair("request", request);
    json += ",\n" + jsonPair("version", std::to_string(version));
    json += ",\n" + jsonPair("id", id);
    if (minDiscoveryVersion != 0) {
        json += ",\n" + jsonPair("minDiscoveryVersion", std::to_string(minDiscoveryVersion));
    }
    json += ",\n" + jsonList("devices", devices);
    json += ",\n" + jsonList("servers", servers);
    return json + "\n}";
}

void DiscoveryAnswer::read(const ptree& tree, DiscoveryBudget& budget) {
    request = text(tree, "request");
    const std::string versionText = tree.get<std::string>("version", "0");
    const auto parsedVersion = parseDiscoveryNumber(versionText);
    version = parsedVersion.value_or(0);
    // A missing version reads as "0" and is valid. Text such as "3a" leaves `version` at 0 and is
    // kept, cut to size, for the caller to log.
    if (!parsedVersion) {
        invalidVersion = capped(versionText);
    }
    id = text(tree, "id");
    minDiscoveryVersion = parseDiscoveryNumber(tree.get<std::string>("minDiscoveryVersion", "0")).value_or(0);
    // The answer's own devices are read first, so they draw on the budget before those listed
    // under its servers.
    devices = readDevices(tree, budget);
    if (const auto list = tree.get_child_optional("servers")) {
        for (const auto& child : *list) {
            if (budget.servers == 0) {
                break;
            }
            --budget.servers;
            servers.push_back(readServer(child.second, budget));
        }
    }
}

// JSON allows no raw line break inside a string, so those are turned into a backslash and an n;
// breaks between tokens stay. The state follows the quotes: in "a\"b" the middle quote comes after
// a backslash and leaves `quoted` true.
std::string escapeNewlinesInQuotes(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    bool quoted = false;
    bool afterBackslash = false;
    for (char c : text) {
        // Inside a string a backslash escapes the next character, so \" does not end the run.
        if (afterBackslash) {
            afterBackslash = false;
        } else if (quoted && c == '\\') {
            afterBackslash = true;
        } else if (c == '"') {
            quoted = !quoted;
        }
        if (quoted && c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Accepts an optional sign and decimal digits, nothing else: "+7" gives 7, while an empty text,
// "-", " 7" and "4294967296" give no value.
std::optional<std::uint32_t> parseDiscoveryNumber(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Checked after each digit, so `value` is below 2^32 before it is multiplied and the
        // 64-bit sum cannot overflow, however long the text.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    const auto magnitude = static_cast<std::uint32_t>(value);
    // A minus sign wraps around modulo 2^32, so "-1" gives 4294967295 and "-0" gives 0.
    return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

// Keeps outside text on one log line: a line feed comes out as the four characters \x0a. The limit
// counts input bytes, so 256 control bytes can grow to 1024 characters.
std::string loggableText(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size() && i < DiscoveryLimits::maxTextBytes; ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass for control characters.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            line += code;
        } else {
            line += text[i];
        }
    }
    return line;
}

std::optional<DiscoveryAnswer> readDiscoveryAnswer(const std::string& datagram, DiscoveryBudget& budget) {
    ptree tree;
    // The escaping has to come before the parsing, which would fail on a raw line break in a
    // string. Parse errors leave as exceptions, unlike the empty result below for a well-formed
    // message of another type.
    readBoundedJson(escapeNewlinesInQuotes(datagram), "a discovery answer", tree,
                    DiscoveryLimits::answerBounds);
    // Checked before `read`, so that messages of another type use up none of the budget.
    if (tree.get<std::string>("request", "") != DiscoveryLimits::answerType) {
        return std::nullopt;
    }
    DiscoveryAnswer answer;
    answer.read(tree, budget);
    return answer;
}

}  // namespace kelvor
