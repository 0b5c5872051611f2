/*
 * Builds path-index maps from a fixed list of node paths and a set of signal rules, and checks the
 * lookups in both directions and the tree of branches that holds the selectable paths. The fixture
 * writes the rules to a file and loads them, and build() combines them with the listed nodes and
 * the rule of each test. Further tests cover the tree by itself and the listing of paths from a
 * connection.
 */
#include "model/PathIndexMap.hpp"

#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "daq/DaqTestSupport.hpp"
#include "model/SignalProps.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// p1 is the number captured by the match expression, so demods/1 gives x the index 1*16 = 16 and y
// the index 17. Signal z would share the index of x.
constexpr const char* kRules = R"xml(<signalProps>
  <branchRule match="/dev1/demods/([0-9]+)/sample">
    <signalGroup>
      <signalRule name="x"><scopeIndex>${p1*16}</scopeIndex></signalRule>
      <signalRule name="y"><scopeIndex>${p1*16+1}</scopeIndex></signalRule>
      <signalRule name="z"><scopeIndex>${p1*16}</scopeIndex></signalRule>
    </signalGroup>
  </branchRule>
  <leafRule match="/dev1/sigins/([0-9]+)/range"><scopeIndex>${p1+100}</scopeIndex></leafRule>
</signalProps>)xml";

// The first path has an upper-case device name, while the expected signals and branches are in
// lower case. The list itself must come back from paths() unchanged.
const std::vector<std::string> kListed = {"/DEV1/demods/0/sample", "/dev1/demods/1/sample",
                                          "/dev1/sigins/0/range", "/dev1/sigins/0/on", "/dev1"};

class PathIndexMapTest : public ::testing::Test {
protected:
    // The rules are loaded in the body rather than in an initializer because their file has to be
    // written first.
    PathIndexMapTest() {
        std::ofstream(folder_.path() / "rules.xml") << kRules;
        props_ = std::make_unique<SignalProps>(folder_.path() / "rules.xml");
    }

    void build(PathIndexMap& map, const PathIndexRule& rule) { map.build(rule, kListed, *props_); }
    SignalProps& props() { return *props_; }

private:
    test::TempFolder folder_;
    std::unique_ptr<SignalProps> props_;
};

// Collects the values of the branches without children, depth first and in the order of the child
// map. A branch that has children adds only what lies below it, so its own value does not appear.
std::vector<std::string> leafValues(const TreeBranch& branch) {
    if (branch.children.empty()) {
        return {branch.value};
    }
    std::vector<std::string> values;
    for (const auto& [name, child] : branch.children) {
        const auto below = leafValues(child);
        values.insert(values.end(), below.begin(), below.end());
    }
    return values;
}

TEST_F(PathIndexMapTest, SignalsReplaceTheirNodeAndNodesWithoutSignalsStandForThemselves) {
    // Nodes with signals offer only their matching signals, never their own path.
    PathIndexMap map;
    // The expression also matches demods/0/sample itself, to show that a node with signals is not
    // offered even when its own path fits. [xy] keeps signal z out.
    build(map, {true, R"(/dev1/(demods/[0-9]+/sample\.[xy]|demods/0/sample|sigins/.*))", "scopeIndex"});
    EXPECT_TRUE(map.isBuilt());
    EXPECT_TRUE(map.hasIndexRef());
    EXPECT_EQ(map.firstPath(), "/dev1/demods/0/sample.x");
    EXPECT_EQ(map.paths(), kListed);
    // No signal rule matches sigins/0/on, so it gets index 0, and two paths share that index.
    EXPECT_EQ(map.indexMap(), (std::map<std::string, uint64_t>{{"/dev1/demods/0/sample.x", 0},
                                                               {"/dev1/demods/0/sample.y", 1},
                                                               {"/dev1/demods/1/sample.x", 16},
                                                               {"/dev1/demods/1/sample.y", 17},
                                                               {"/dev1/sigins/0/on", 0},
                                                               {"/dev1/sigins/0/range", 100}}));
    EXPECT_EQ(leafValues(map.root()),
              (std::vector<std::string>{"/dev1/demods/0/sample.x", "/dev1/demods/0/sample.y",
                                        "/dev1/demods/1/sample.x", "/dev1/demods/1/sample.y",
                                        "/dev1/sigins/0/on", "/dev1/sigins/0/range"}));
    EXPECT_EQ(map.pathForIndex(17), "/dev1/demods/1/sample.y");
    EXPECT_EQ(map.indexForPath("/dev1/sigins/0/range"), 100u);
    // sigins/0/on and demods/0/sample.x share 0: the first in character order wins.
    EXPECT_EQ(map.pathForIndex(0), "/dev1/demods/0/sample.x");
}

TEST_F(PathIndexMapTest, NodePathsWithoutSignals) {
    PathIndexMap map;
    // The empty index reference leaves the index map empty, although the paths are still collected
    // in the tree.
    build(map, {false, "/dev1/demods/[0-9]+/sample", ""});
    EXPECT_FALSE(map.hasIndexRef());
    EXPECT_TRUE(map.indexMap().empty());
    const TreeBranch& demods = map.root().children.at("dev1").children.at("demods");
    // Branches between the root and a leaf carry their own full path as value.
    EXPECT_EQ(demods.value, "/dev1/demods");
    EXPECT_EQ(demods.children.at("0").children.at("sample").value, "/dev1/demods/0/sample");
    EXPECT_EQ(demods.children.at("1").children.at("sample").value, "/dev1/demods/1/sample");
    // The parent must point at the branch stored in the tree, not at a copy, which is why
    // addresses are compared.
    EXPECT_EQ(demods.children.at("1").parent, &demods);
    EXPECT_EQ(map.firstPath(), "/dev1/demods/0/sample");

    test::LogCapture log(logging::error);
    // A failed lookup does not throw: it logs an error and returns an empty path or index 0. As 0
    // can also be a real index, the result alone does not tell a miss from a hit.
    EXPECT_EQ(map.pathForIndex(3), "");
    EXPECT_EQ(map.indexForPath("/dev1/demods/0/sample"), 0u);
    EXPECT_EQ(log.records(),
              (std::vector<std::string>{
                  "[error] Index 3 not found in path-index map, forcing empty path",
                  "[error] Path /dev1/demods/0/sample not found in path-index map, forcing index 0"}));
}

TEST_F(PathIndexMapTest, EmptyOrBrokenMatcher) {
    PathIndexMap empty;
    // An empty matcher selects nothing rather than everything, and the map still counts as built.
    build(empty, {true, "", "scopeIndex"});
    EXPECT_TRUE(empty.isBuilt());
    EXPECT_TRUE(empty.root().children.empty());
    EXPECT_EQ(empty.firstPath(), "");

    PathIndexMap broken;
    // The unclosed group makes the regex constructor throw, and the map must not count as built
    // afterwards.
    EXPECT_THROW(broken.build({false, "(", ""}, kListed, props()), boost::regex_error);
    EXPECT_FALSE(broken.isBuilt());
}

TEST(TreeBranchTest, MakesBranchesFromTheRootOnly) {
    TreeBranch root;
    EXPECT_EQ(&root.getMakeBranch("/"), &root);
    EXPECT_EQ(&root.getMakeBranch(""), &root);
    // Repeated and trailing slashes are dropped, so the value is the normalized path. Asking again
    // without the leading slash must find the same branch, not create a second one.
    TreeBranch& sample = root.getMakeBranch("/dev1//demods/10/sample/");
    EXPECT_EQ(sample.value, "/dev1/demods/10/sample");
    EXPECT_EQ(&root.getMakeBranch("dev1/demods/10/sample"), &sample);
    root.getMakeBranch("/dev1/demods/2");
    std::vector<std::string> order;
    for (const auto& [name, child] : root.children.at("dev1").children.at("demods").children) {
        order.push_back(name);
    }
    // Children are sorted as text, so "10" comes before "2".
    EXPECT_EQ(order, (std::vector<std::string>{"10", "2"}));

    TreeBranch& dev1 = root.children.at("dev1");
    // A branch below the root accepts only the path that names itself. Anything longer throws,
    // because paths are counted from the root.
    EXPECT_EQ(&dev1.getMakeBranch("/"), &dev1);
    EXPECT_THROW(dev1.getMakeBranch("/demods"), QOException);
}

TEST(PathIndexMapListingTest, ListsTheInstrumentItsRootTheServerAndTheExtraPaths) {
    test::FakeConnection fake;
    // The fake gives this listing for both requests, so the sample path is expected twice: once
    // from the instrument and once from the server, with the instrument's root in between.
    fake.state->listing = "/dev8/demods/0/sample";
    const auto paths = listIndexMapPaths(*fake.connection, "dev8", {"/kx2scopeoff", "/kx2scopecont"});
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev8/demods/0/sample", "/dev8", "/dev8/demods/0/sample",
                                               "/kx2scopeoff", "/kx2scopecont"}));
    std::vector<std::string> listings;
    for (const auto& call : fake.state->calls) {
        // rfind with position 0 tests for a prefix, which leaves the fake's other calls out of the
        // comparison.
        if (call.rfind("listNodes", 0) == 0) {
            listings.push_back(call);
        }
    }
    EXPECT_EQ(listings, (std::vector<std::string>{"listNodes /dev8 3", "listNodes QO 3"}));
}

}  // namespace
}  // namespace kelvor
