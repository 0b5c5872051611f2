/*
 * Checks the simulator's node tree: how paths are ordered, listed, resolved and found. The fixture
 * fills one tree with out-of-order instance numbers, mixed case and a node that has both a value
 * and children, and the tests then query it. Listing, resolving and finding rest on the same
 * reading of a path, in which case, doubled slashes and trailing slashes do not count. The order
 * of NaturalPathLess shows in the lists and in the resolved nodes.
 */
#include "sim/SimNodeTree.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

SimNode node(const std::string& path, bool writable = true, SimNodeKind kind = SimNodeKind::doubleValue) {
    SimNode made;
    made.path = path;
    made.writable = writable;
    made.kind = kind;
    return made;
}

class SimNodeTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The indices are added out of order, and 10 is among them because comparing plain text
        // would put it before 2. The rate paths use capitals and the sample paths do not, yet both
        // must end up in the same branch.
        for (int i : {10, 2, 0, 1}) {
            tree.add(node("/DEV1/demods/" + std::to_string(i) + "/rate"));
            tree.add(node("/dev1/demods/" + std::to_string(i) + "/sample", false, SimNodeKind::demodSample));
        }
        tree.add(node("/dev1/clockbase", false));
        // This node has a value of its own and is also the branch above the next two.
        tree.add(node("/qo/devices", false, SimNodeKind::bytesValue));
        tree.add(node("/qo/devices/connected", false, SimNodeKind::bytesValue));
        tree.add(node("/qo/devices/visible", false, SimNodeKind::bytesValue));
    }
    SimNodeTree tree;
};

TEST_F(SimNodeTreeTest, ListsInstancesInIndexOrderWithBranchesBeforeTheirLeaves) {
    // The branches /dev1/demods/0 and so on were never added as nodes. The listing derives them
    // from the paths below them and names each one once.
    EXPECT_EQ(tree.list("/dev1/demods", listRecursive | listAbsolute),
              "/dev1/demods/0\n/dev1/demods/0/rate\n/dev1/demods/0/sample\n"
              "/dev1/demods/1\n/dev1/demods/1/rate\n/dev1/demods/1/sample\n"
              "/dev1/demods/2\n/dev1/demods/2/rate\n/dev1/demods/2/sample\n"
              "/dev1/demods/10\n/dev1/demods/10/rate\n/dev1/demods/10/sample\n");
}

// Many pairs are tried both ways round, since an ordering may not hold in both directions. Paths
// that differ in empty components alone give false both ways, which makes them the same key.
TEST(NaturalPathLess, OrdersComponentByComponentWithNumbersByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"/dev1/demods/2", "/dev1/demods/10", true},
        {"/dev1/demods/10", "/dev1/demods/2", false},
        {"/dev1/demods", "/dev1/demods/0", true},  // a branch before what is below it
        {"/dev1/demods/0", "/dev1/demods", false},
        {"/dev1/demods/07", "/dev1/demods/10", true},  // leading zeros do not count
        {"/dev1/demods/7", "/dev1/demods/abc", true},  // numbers before names
        {"/dev1/demods/abc", "/dev1/demods/7", false},
        {"/dev1/aa", "/dev1/b", true},
        {"/dev1/demods/0", "/dev1/demods/0", false},
        {"/dev1//demods/", "/dev1/demods", false},  // empty components are no components
        {"/dev1/demods", "/dev1//demods/", false},
        {"", "/", false},
        {"/", "/dev1", true},
    };
    const NaturalPathLess less;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(less(c.a, c.b), c.less);
    }
}

TEST_F(SimNodeTreeTest, ListingFlagsSelectDepthFormAndKind) {
    struct Case {
        const char* path;
        std::uint32_t flags;
        const char* listing;
    };
    // Without listAbsolute a listing gives bare names in capitals, with it full paths in lower
    // case. The settings-only row drops the samples because they are not writable. A leaf lists
    // itself, and an unknown path gives an empty text rather than an error.
    const Case cases[] = {
        {"/", 0, "DEV1\nQO\n"},
        {"", listAbsolute, "/dev1\n/qo\n"},
        {"/dev1", 0, "CLOCKBASE\nDEMODS\n"},
        {"/dev1/demods/1", listRecursive, "RATE\nSAMPLE\n"},
        {"/dev1/demods/0/", listRecursive | listAbsolute | listLeavesOnly,
         "/dev1/demods/0/rate\n/dev1/demods/0/sample\n"},
        {"/dev1/DEMODS", listRecursive | listAbsolute | listLeavesOnly | listSettingsOnly,
         "/dev1/demods/0/rate\n/dev1/demods/1/rate\n/dev1/demods/2/rate\n/dev1/demods/10/rate\n"},
        // A node with a value and children is listed once; listing it gives its children.
        {"/qo", listRecursive | listAbsolute, "/qo/devices\n/qo/devices/connected\n/qo/devices/visible\n"},
        {"/QO/DEVICES/", listAbsolute, "/qo/devices/connected\n/qo/devices/visible\n"},
        {"/dev1/clockbase", listAbsolute, "/dev1/clockbase\n"},
        {"/dev2", listRecursive, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tree.list(c.path, c.flags), c.listing) << c.path << " flags " << c.flags;
    }
}

TEST_F(SimNodeTreeTest, ListingLeavesOutWhatTheFilterRejects) {
    // The filter returns true for nodes to keep; rfind from position 0 tests whether the path
    // starts with the prefix. The branches /dev1 and /dev1/demods vanish too, as nothing is left
    // below them.
    const auto listing = tree.list("/", listRecursive | listAbsolute,
                                   [](const SimNode& n) { return n.path.rfind("/dev1/", 0) != 0; });
    EXPECT_EQ(listing, "/qo\n/qo/devices\n/qo/devices/connected\n/qo/devices/visible\n");
}

TEST_F(SimNodeTreeTest, ResolvesLeavesBranchesAndWildcardsCaseInsensitively) {
    auto paths = [&](const std::string& request) {
        std::vector<std::string> found;
        for (const SimNode* n : tree.resolve(request)) {
            found.push_back(n->path);
        }
        return found;
    };
    EXPECT_EQ(paths("/DEV1/Demods/2/Rate"), std::vector<std::string>{"/dev1/demods/2/rate"});
    // A branch without a value of its own stands for the leaves below it.
    EXPECT_EQ(paths("/dev1/demods/1"),
              (std::vector<std::string>{"/dev1/demods/1/rate", "/dev1/demods/1/sample"}));
    EXPECT_EQ(paths("/dev1/demods/*/sample"),
              (std::vector<std::string>{"/dev1/demods/0/sample", "/dev1/demods/1/sample",
                                        "/dev1/demods/2/sample", "/dev1/demods/10/sample"}));
    // The star also works within a component: 1* takes 1 and 10 but neither 0 nor 2.
    EXPECT_EQ(paths("/dev1/demods/1*/rate"),
              (std::vector<std::string>{"/dev1/demods/1/rate", "/dev1/demods/10/rate"}));
    EXPECT_TRUE(paths("/dev1/demods/3").empty());
    EXPECT_TRUE(paths("/dev1/demod").empty());  // a prefix of a name is not a branch
    // A node with a value resolves to itself alone, although it has children.
    EXPECT_EQ(paths("/qo/devices"), std::vector<std::string>{"/qo/devices"});
}

TEST_F(SimNodeTreeTest, FindsNodesInAnyCaseAndForgetsRemovedOnes) {
    ASSERT_NE(tree.find("/DEV1/Demods/2/RATE/"), nullptr);
    // The leading slash may be missing too, and the node found still has its full path in lower
    // case.
    EXPECT_EQ(tree.find("dev1/demods/2/rate")->path, "/dev1/demods/2/rate");
    EXPECT_EQ(tree.find("/dev1/demods/3/rate"), nullptr);
    ASSERT_NE(tree.find("/dev1//demods/2/rate"), nullptr);  // a doubled slash names the same node
    EXPECT_EQ(tree.find("/dev1//demods/2/rate")->path, "/dev1/demods/2/rate");

    // Adding a path that exists replaces the node: the rate was writable from the fixture and now
    // is not.
    tree.add(node("/dev1/demods/2/rate", false));
    EXPECT_FALSE(tree.find("/dev1/demods/2/rate")->writable);

    tree.removeBelow("/DEV1/demods/1");
    EXPECT_EQ(tree.find("/dev1/demods/1/rate"), nullptr);
    EXPECT_EQ(tree.find("/dev1/demods/1/sample"), nullptr);
    EXPECT_NE(tree.find("/dev1/demods/10/rate"), nullptr);  // a name that only starts alike stays

    // Lookups in the new tree must not depend on the one moved from. Both the search and the path
    // of the node found are checked, because either could still refer to the old storage.
    const SimNodeTree moved = std::move(tree);
    ASSERT_NE(moved.find("/dev1/demods/10/rate"), nullptr);
    EXPECT_EQ(moved.find("/dev1/demods/10/rate")->path, "/dev1/demods/10/rate");
}

}  // namespace
}  // namespace kelvor
