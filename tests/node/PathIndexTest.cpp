/*
 * Checks extractIndexFromPathLevel: levels count from zero, so level 2 of /dev1234/imps/3/enable
 * is the 3, and a missing or non-numeric component raises a QOAPIException.
 */
#include "client/QOAPIException.hpp"
#include "node/PathIndex.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(PathIndexTest, IndexAtAPathLevel) {
    EXPECT_EQ(extractIndexFromPathLevel("/dev1234/imps/3/enable", 2), 3u);
    EXPECT_EQ(extractIndexFromPathLevel("//local//demods/12/tcbw", 2), 12u) << "empty components are dropped";
    // Each path comes with its exact message. A minus sign is refused too, so -1 does not turn
    // into a large unsigned index.
    const std::pair<const char*, const char*> errors[] = {
        {"/dev1234/imps", "Index not found at level 2 in path /dev1234/imps"},
        {"/dev1234/imps/x/enable", "Invalid index string at level 2 in path /dev1234/imps/x/enable"},
        {"/dev1234/imps/-1/enable", "Invalid index string at level 2 in path /dev1234/imps/-1/enable"},
    };
    for (const auto& [path, message] : errors) {
        SCOPED_TRACE(path);
        try {
            extractIndexFromPathLevel(path, 2);
            ADD_FAILURE() << "no error";
        } catch (const QOAPIException& error) {
            EXPECT_EQ(error.getMessage(), message);
        }
    }
}

}  // namespace
}  // namespace kelvor
