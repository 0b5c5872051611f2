/*
 * Turns typed text into a double or a 64-bit whole number, raising RefusedNumberEntry for text it
 * cannot take. Both readers trim blanks and drop a plus sign, then parse the front with
 * from_chars; what follows the number must match an entry of the prefix table. The whole-number
 * reader tries plain digits first and falls back on the other reader.
 */
#include "base/NumberEntry.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

namespace kelvor {

namespace {

struct EntryPrefix {
    std::string_view symbol;
    double factor;
};

// Prefixes are case-sensitive ("m" milli, "M" mega); micro also as "u", the micro sign and Greek mu.
constexpr std::array<EntryPrefix, 19> kEntryPrefixes{{
    {"y", 1e-24}, {"z", 1e-21}, {"a", 1e-18}, {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6},
    {"\xC2\xB5", 1e-6}, {"\xCE\xBC", 1e-6}, {"m", 1e-3}, {"k", 1e3}, {"M", 1e6}, {"G", 1e9}, {"T", 1e12},
    {"P", 1e15}, {"E", 1e18}, {"Z", 1e21}, {"Y", 1e24}, {"", 1.0},
}};

// 2^53: every whole number up to here is exact in a double.
constexpr double kExactWholeLimit = 9007199254740992.0;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Never returns, which lets readNumberEntry end in a call to it without a return value.
[[noreturn]] void refuse(std::string_view text, const char* reason) {
    throw RefusedNumberEntry(quoted(text) + reason);
}

// from_chars takes no "+" sign.
std::string_view withoutPlus(std::string_view number) {
    // "+-5" keeps its plus and is thus refused, not read as -5.
    return number.size() > 1 && number.front() == '+' && number[1] != '-' ? number.substr(1) : number;
}

}  // namespace

double readNumberEntry(std::string_view text) {
    const std::string_view entry = trimmed(text);
    if (entry.empty()) {
        throw RefusedNumberEntry("Enter a number.");
    }
    const std::string_view number = withoutPlus(entry);
    double value = 0.0;
    // An E without digits after it is left unread: "1E" stops after the 1 and leaves exa, while
    // "1E3" is 1000.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (end == number.data()) {
        refuse(entry, " is not a number (an SI prefix may follow it, as in 100k or 2.5m).");
    }
    if (error == std::errc::result_out_of_range) {
        refuse(entry, " is out of range.");
    }
    const std::string_view suffix = trimmed(std::string_view(end, number.data() + number.size() - end));
    for (const EntryPrefix& prefix : kEntryPrefixes) {
        if (suffix == prefix.symbol) {
            value *= prefix.factor;
            // Catches "inf" and "nan", which from_chars accepts, and overflow by the prefix, as in
            // "1e300Y".
            if (!std::isfinite(value)) {
                refuse(entry, " is not a finite number.");
            }
            return value;
        }
    }
    refuse(entry, " is not a number (an SI prefix may follow it, as in 100k or 2.5m).");
}

int64_t readWholeNumberEntry(std::string_view text) {
    const std::string_view entry = trimmed(text);
    const std::string_view digits = withoutPlus(entry);
    int64_t whole = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // Digits alone keep full 64-bit precision: 9007199254740993 comes back exact, where a double
    // would round it. "2k" stops at the k and goes on below.
    if (error == std::errc() && end == digits.data() + digits.size()) {
        return whole;
    }
    const double value = readNumberEntry(entry);
    if (value != std::trunc(value)) {
        refuse(entry, " is not a whole number.");
    }
    // Checked before the cast, which is undefined for values beyond int64_t.
    if (std::fabs(value) > kExactWholeLimit) {
        refuse(entry, " is out of range.");
    }
    return static_cast<int64_t>(value);
}

}  // namespace kelvor
