#include "module/ModuleWildcard.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(ModuleWildcard, StarIsOneComponentAndEverythingElseIsLiteral) {
    const struct {
        const char* pattern;
        const char* candidate;
        bool matches;
    } cases[] = {
        {"/*", "/start", true},
        {"/*", "/any/depth", true},
        {"/dev1/demods/*/sample", "/dev1/demods/0/sample", true},
        {"/dev1/demods/*/sample", "/DEV1/Demods/12/sample", true},
        {"/dev1/demods/*/sample", "/dev1/demods/0/1/sample", false},
        {"/dev1/demods/*/sample", "/dev1/demods//sample", false},
        // Expression syntax stands for itself: no group, no repetition, no class, no dot.
        {"/(a+)+*", "/(a+)+x", true},
        {"/(a+)+*", "/aaaa", false},
        {"/a.c*", "/abc", false},
        {"/[x*", "/[xy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.candidate);
        EXPECT_EQ(matchesWildcard(wildcardToRegex(c.pattern), c.candidate), c.matches);
    }
}

TEST(ModuleWildcard, ANestedRepetitionFromTheBrowserEndsAtOnce) {
    // Read as an expression, this would backtrack through 2^40 ways before failing.
    const std::string candidate = "/" + std::string(40, 'a') + "!";
    EXPECT_FALSE(matchesWildcard(wildcardToRegex("/(a+)+$*"), candidate));
    EXPECT_FALSE(matchesWildcard(wildcardToRegex("/*(a+)+$"), candidate));
}

}  // namespace
}  // namespace kelvor
