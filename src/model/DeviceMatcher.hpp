#pragma once

#include <string>

namespace kelvor {

// One term of a device expression tested against the instrument (model text, option, feature).
class MatcherBase {
public:
    virtual bool matches(const std::string& term) const = 0;

protected:
    ~MatcherBase() = default;
};

// "|" and blanks separate alternatives, "&" and "." separate the terms of one alternative, "!" negates one
// term: "KX2|RQ&!LI". An empty expression holds. Reaching an empty term ("a||b", "RQ & LI") raises
// std::out_of_range; an alternative that holds before it ends the evaluation first.
bool matchExpression(const std::string& expression, const MatcherBase& matcher);

}  // namespace kelvor
