/*
 * Translates a wildcard path character by character into a regular expression, escaping what the
 * syntax would read as an operator, and matches candidates against it as a whole.
 */
#include "module/ModuleWildcard.hpp"

#include <string_view>

namespace kelvor {

namespace {

constexpr std::string_view kComponent = "[^/]+";
constexpr std::string_view kSpecial = R"(\^$.|?+()[]{}/-)";

}  // namespace

bool hasWildcard(const std::string& path) {
    return path.find('*') != std::string::npos;
}

boost::regex wildcardToRegex(const std::string& path) {
    std::string expression;
    std::size_t lastComponent = std::string::npos;
    for (const char c : path) {
        if (c == '*') {
            lastComponent = expression.size();
            expression += kComponent;
        } else {
            if (kSpecial.find(c) != std::string_view::npos) {
                expression += '\\';
            }
            expression += c;
        }
    }
    if (lastComponent != std::string::npos && lastComponent + kComponent.size() == expression.size()) {
        expression.replace(lastComponent, kComponent.size(), ".*");
    } else {
        expression += ".*";
    }
    return boost::regex(expression, boost::regex::perl | boost::regex::icase);
}

bool matchesWildcard(const boost::regex& expression, const std::string& candidate) {
    return boost::regex_match(candidate, expression);
}

}  // namespace kelvor
