#include "model/DeviceMatcher.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor {
namespace {

class ModelMatcher : public MatcherBase {
public:
    bool matches(const std::string& term) const override {
        return std::string("RQLI").find(term) != std::string::npos;
    }
};

class OptionMatcher : public MatcherBase {
public:
    bool matches(const std::string& term) const override { return term == "DEMODRQ"; }
};

TEST(DeviceMatcherTest, ExpressionsOverModelAndOptions) {
    const std::vector<std::pair<std::string, bool>> typeCases = {
        {"", true},        {"RQ", true},       {"KX2|RQ", true},      {"RQ&!LI", false}, {"RQ.LI", true},
        {"!KX2", true},    {"KX2 RQLI", true}, {"!", false},          {"KX2", false},    {"RQ|", true},
        {"KX2&|RQ", true}, {"RQ & LI", true},  {"KX2&LI|!RQ", false},
    };
    for (const auto& [expression, holds] : typeCases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(matchExpression(expression, ModelMatcher()), holds);
    }
    EXPECT_TRUE(matchExpression("DEMODRQ", OptionMatcher()));
    EXPECT_FALSE(matchExpression("!DEMODRQ", OptionMatcher()));
    EXPECT_TRUE(matchExpression("KX2|DEMODRQ", OptionMatcher()));
    EXPECT_TRUE(matchExpression("!", OptionMatcher()));
}

TEST(DeviceMatcherTest, ReachingAnEmptyTermIsAnError) {
    for (const std::string expression : {"KX2|", "KX2||RQ", "KX2 & LI", "|RQ", "RQ&&LI", "RQ."}) {
        SCOPED_TRACE(expression);
        EXPECT_THROW(matchExpression(expression, ModelMatcher()), std::out_of_range);
    }
}

}  // namespace
}  // namespace kelvor
