/*
 * Turns the text of a family file into a list of node descriptions for one instrument. Each line
 * loses its comment and outer blanks, then goes either to the interface list or to the node
 * parser, which checks the condition, reads the fields and expands the path's ranges into one node
 * per path. Helpers throw on malformed text without knowing where it stands; the reading loop
 * catches that and adds file and line. The first bad line therefore ends the reading, and no
 * partial description is returned.
 */
#include "sim/DeviceFile.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvor {

namespace {

// Carries just the reason; readDeviceFile puts the file name and line number in front.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The carriage return counts as blank, so files with CRLF line ends read the same. Text of blanks
// alone gives an empty string.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Empty parts are dropped, so several spaces between two values act as one separator.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// demods/{0..7}/rate -> demods/0/rate ... demods/7/rate; several ranges multiply.
std::vector<std::string> expandRanges(const std::string& pattern) {
    const auto open = pattern.find('{');
    if (open == std::string::npos) {
        return {pattern};
    }
    const auto close = pattern.find('}', open);
    const auto dots = pattern.find("..", open);
    if (close == std::string::npos || dots == std::string::npos || dots > close) {
        throw LineError("malformed range in '" + pattern + "'");
    }
    // In "demods/{0..7}/rate" the brace is at 7, the dots at 9 and the closing brace at 12, which
    // cuts out "0" and "7". Both ends belong to the range. Text that is no number makes std::stoi
    // throw, and that is reported like any other line error.
    const int first = std::stoi(pattern.substr(open + 1, dots - open - 1));
    const int last = std::stoi(pattern.substr(dots + 2, close - dots - 2));
    if (last < first) {
        throw LineError("empty range in '" + pattern + "'");
    }
    std::vector<std::string> expanded;
    // The recursion expands the ranges to the right first, so the leftmost index varies fastest:
    // a/{0..1}/b/{0..1} gives a/0/b/0, a/1/b/0, a/0/b/1, a/1/b/1.
    for (const auto& rest : expandRanges(pattern.substr(close + 1))) {
        for (int index = first; index <= last; ++index) {
            expanded.push_back(pattern.substr(0, open) + std::to_string(index) + rest);
        }
    }
    return expanded;
}

// Options are joined with a line feed after each one, the last included.
std::string substitute(std::string text, const SimDeviceIdentity& identity) {
    std::string options;
    for (const auto& option : identity.options) {
        options += option + "\n";
    }
    const std::pair<std::string, std::string> replacements[] = {{"${serial}", identity.serial},
                                                                {"${devtype}", identity.deviceType},
                                                                {"${options}", options},
                                                                {"\\n", "\n"}};
    for (const auto& [from, to] : replacements) {
        // The search goes on behind the inserted text, so a replacement that contains its own
        // placeholder can't loop forever.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// Writes elementType for a "vector:" kind alone; for other kinds the caller's value stays as it
// was.
SimNodeKind parseKind(const std::string& word, std::uint8_t& elementType) {
    static const std::pair<const char*, SimNodeKind> kinds[] = {
        {"double", SimNodeKind::doubleValue},        {"int", SimNodeKind::integerValue},
        {"bytes", SimNodeKind::bytesValue},          {"demod", SimNodeKind::demodSample},
        {"auxin", SimNodeKind::auxinSample},         {"dio", SimNodeKind::dioSample},
        {"scope", SimNodeKind::scopeWave},           {"pwa", SimNodeKind::pwaWave},
        {"impedance", SimNodeKind::impedanceSample}, {"treechanged", SimNodeKind::treeChanged}};
    for (const auto& [name, kind] : kinds) {
        if (word == name) {
            return kind;
        }
    }
    if (word.rfind("vector:", 0) == 0) {
        const int code = std::stoi(word.substr(7));
        if (code < 0 || code > 6) {
            throw LineError("vector element type must be 0 to 6");
        }
        elementType = static_cast<std::uint8_t>(code);
        return SimNodeKind::vector;
    }
    throw LineError("unknown node kind '" + word + "'");
}

double parseNumber(const std::string& word) {
    std::size_t used = 0;
    const double value = std::stod(word, &used);
    // std::stod stops at the first character it can't use. For "1.5V" it uses 3 of 4 characters,
    // and the comparison rejects the word.
    if (used != word.size()) {
        throw LineError("'" + word + "' is not a number");
    }
    return value;
}

// One matching name is enough; an empty pair of brackets matches nothing.
bool conditionHolds(const std::string& names, const SimDeviceIdentity& identity) {
    for (const auto& name : split(names, ' ')) {
        if (name == identity.deviceType ||
            std::find(identity.options.begin(), identity.options.end(), name) != identity.options.end()) {
            return true;
        }
    }
    return false;
}

// Needs a line that isn't empty, since it looks at the first character at once; the reading loop
// skips empty ones.
void readNodeLine(std::string line, const SimDeviceIdentity& identity, SimDeviceDescription& description) {
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string::npos) {
            throw LineError("condition without ']'");
        }
        if (!conditionHolds(line.substr(1, close - 1), identity)) {
            // The line is dropped before its fields are parsed, so a mistake in it shows up only
            // for an instrument that meets the condition.
            return;
        }
        line = trim(line.substr(close + 1));
    }
    std::istringstream words(line);
    std::string path, kindWord, access;
    if (!(words >> path >> kindWord >> access)) {
        throw LineError("expected PATH KIND ACCESS");
    }
    if (access != "r" && access != "rw") {
        throw LineError("access must be r or rw");
    }
    SimNode node;
    node.kind = parseKind(kindWord, node.vectorElementType);
    node.writable = access == "rw";
    std::string rest;
    std::getline(words, rest);
    rest = trim(rest);
    if (node.kind == SimNodeKind::bytesValue) {
        // The text keeps its inner spaces, but blanks at its ends and whatever follows a '#' are
        // already gone. A line feed at either end has to be written as \n, which is replaced after
        // the trimming.
        node.bytes = substitute(rest, identity);
    } else if (!rest.empty()) {
        if (node.kind != SimNodeKind::doubleValue && node.kind != SimNodeKind::integerValue) {
            throw LineError("only numeric and bytes nodes take a value");
        }
        const auto values = split(rest, ' ');
        if (values.size() != 1 && values.size() != 3) {
            throw LineError("expected VALUE or VALUE MIN MAX");
        }
        node.doubleValue = parseNumber(values[0]);
        // Both number fields are filled whatever the kind; the integer one drops the fraction, so
        // 2.7 becomes 2. The start value isn't clamped to MIN and MAX here.
        node.integerValue = static_cast<std::int64_t>(node.doubleValue);
        if (values.size() == 3) {
            node.minimum = parseNumber(values[1]);
            node.maximum = parseNumber(values[2]);
        }
    }
    // The nodes of a range are copies that differ in their path alone.
    for (const auto& relative : expandRanges(path)) {
        node.path = "/" + identity.serial + "/" + relative;
        description.nodes.push_back(node);
    }
}

}  // namespace

// Compares beginnings only, so KX2LI gives KX2; case matters.
std::string deviceFamilyOf(const std::string& deviceType) {
    for (const char* family : {"KX2", "JXR", "RQ"}) {
        if (deviceType.rfind(family, 0) == 0) {
            return family;
        }
    }
    throw std::invalid_argument("unknown device type '" + deviceType +
                                "' (expected KX2..., JXR... or RQ...)");
}

SimDeviceDescription readDeviceFile(std::istream& in, const std::string& fileName,
                                    const SimDeviceIdentity& identity) {
    SimDeviceDescription description;
    std::string raw;
    // Blank and comment lines count too, so the number in an error matches the line in the file.
    for (int lineNumber = 1; std::getline(in, raw); ++lineNumber) {
        const auto line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) {
            continue;
        }
        try {
            if (line.rfind("@interfaces", 0) == 0) {
                // The 11 characters skipped are "@interfaces" itself. A second such line replaces
                // the list instead of adding to it.
                description.interfaces = split(trim(line.substr(11)), ',');
            } else {
                readNodeLine(line, identity, description);
            }
        } catch (const std::exception& error) {
            throw std::runtime_error(fileName + ":" + std::to_string(lineNumber) + ": " + error.what());
        }
    }
    return description;
}

SimDeviceDescription readDeviceFile(const std::filesystem::path& file, const SimDeviceIdentity& identity) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read device file " + file.string());
    }
    return readDeviceFile(in, file.string(), identity);
}

}  // namespace kelvor
