#include "model/DeviceMatcher.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace kelvor {

namespace {

// Every separator splits, so adjacent separators enclose an empty piece.
std::vector<std::string_view> splitEvery(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find_first_of(separators, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

bool termHolds(std::string_view term, const MatcherBase& matcher) {
    if (term.empty()) {
        throw std::out_of_range("Empty term in device expression");
    }
    if (term.front() == '!') {
        return !matcher.matches(std::string(term.substr(1)));
    }
    return matcher.matches(std::string(term));
}

}  // namespace

bool matchExpression(const std::string& expression, const MatcherBase& matcher) {
    if (expression.empty()) {
        return true;
    }
    for (const auto alternative : splitEvery(expression, "| ")) {
        bool allHold = true;
        for (const auto term : splitEvery(alternative, "&.")) {
            if (!termHolds(term, matcher)) {
                allHold = false;
                break;
            }
        }
        if (allHold) {
            return true;
        }
    }
    return false;
}

}  // namespace kelvor
