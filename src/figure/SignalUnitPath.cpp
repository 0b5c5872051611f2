#include "figure/SignalUnitPath.hpp"

#include <array>
#include <cctype>

namespace kelvor {
namespace {

struct UnitPattern {
    SignalUnit unit;
    std::string_view name;
    // The highest digit its index may use.
    char lastDigit;
    // "/sample" ends the path; "/stream/" is followed by anything.
    std::string_view tail;
    bool openTail;
};

constexpr std::array<UnitPattern, 6> kPatterns{{
    {SignalUnit::demods, "demods", '9', "/sample", false},
    {SignalUnit::boxcars, "boxcars", '1', "/sample", false},
    {SignalUnit::pids, "pids", '3', "/stream/", true},
    {SignalUnit::aucarts, "aucarts", '9', "/sample", false},
    {SignalUnit::aupolars, "aupolars", '9', "/sample", false},
    {SignalUnit::imps, "imps", '9', "/sample", false},
}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Consumes the lower-case word from the front of the text, letters without regard to case.
bool takeWord(std::string_view& text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    text.remove_prefix(word.size());
    return true;
}

// "dev" and digits and the slash after them, when the text begins so.
void skipDevice(std::string_view& text) {
    std::string_view rest = text;
    if (!takeWord(rest, "dev") || rest.empty() || !isDigit(rest.front())) {
        return;
    }
    while (!rest.empty() && isDigit(rest.front())) {
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.front() == '/') {
        text = rest.substr(1);
    }
}

bool matches(std::string_view rest, const UnitPattern& pattern) {
    if (!takeWord(rest, pattern.name) || rest.empty() || rest.front() != '/') {
        return false;
    }
    rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= pattern.lastDigit) {
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    rest.remove_prefix(digits);
    if (!takeWord(rest, pattern.tail)) {
        return false;
    }
    if (!pattern.openTail) {
        return rest.empty();
    }
    // ".+": one character at least, none of them a line end.
    return !rest.empty() && rest.find_first_of("\n\r") == std::string_view::npos;
}

}  // namespace

std::optional<SignalUnit> signalUnitOf(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    path.remove_prefix(1);
    // The device part is optional; no unit name begins with "dev".
    skipDevice(path);
    for (const UnitPattern& pattern : kPatterns) {
        if (matches(path, pattern)) {
            return pattern.unit;
        }
    }
    return std::nullopt;
}

}  // namespace kelvor
