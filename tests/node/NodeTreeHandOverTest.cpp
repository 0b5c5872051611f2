// Handing the data of one update turn over to a session's buffer tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "NodeTestSupport.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using test::dbl;
using Times = std::vector<uint64_t>;

qoData<CoreDouble>& doubles(DAQNodeTree& tree, const std::string& path) {
    return dynamic_cast<qoData<CoreDouble>&>(*tree.find(path)->second);
}

TEST(NodeTreeHandOver, AppendsToTheNewestChunkAndTakesNewNodesWhole) {
    DAQNodeTree buffer;
    buffer["/a"] = test::nodeWithChunks<CoreDouble>({{1, 2}}, dbl);
    buffer["/c"] = test::nodeWithChunks<CoreDouble>({{5}}, dbl);
    DAQNodeTree intake;
    intake["/a"] = test::nodeWithChunks<CoreDouble>({{3}, {4}}, dbl);
    const auto added = test::nodeWithChunks<CoreDouble>({{7}}, dbl);
    intake["/b"] = added;

    buffer.appendFrom(intake);

    EXPECT_TRUE(intake.empty());
    qoData<CoreDouble>& a = doubles(buffer, "/a");
    ASSERT_EQ(a.chunkCount(), 1u);  // the buffer keeps its chunk count
    EXPECT_EQ(test::timesOf(a.lastDataChunk()), (Times{1, 2, 3, 4}));
    EXPECT_EQ(a.lastDataChunk().timestamp, 4u);  // the header of the newest samples
    EXPECT_EQ(buffer.find("/b")->second, added);
    EXPECT_EQ(test::timesOf(doubles(buffer, "/c").lastDataChunk()), (Times{5}));
}

// Each turn's paths are looked for next to the previous one's: whatever the intake holds before, between,
// on or after the buffer's paths, each existing node is appended to and each new one taken whole, and every
// path is named filled once, in path order.
TEST(NodeTreeHandOver, PathsInEveryPlaceOfTheBufferFindTheirNodes) {
    using Paths = std::vector<std::string>;
    struct Case {
        const char* text;
        Paths intake;
    };
    const Case cases[] = {
        {"the same paths", {"/b", "/d", "/f"}},
        {"a path skipped", {"/b", "/f"}},
        {"new paths first, between and last", {"/a", "/b", "/c", "/d", "/e", "/f", "/g"}},
        {"new paths only", {"/a", "/e"}},
        {"one path", {"/d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DAQNodeTree buffer;
        buffer.keepFilledPaths();
        for (const char* path : {"/b", "/d", "/f"}) {
            buffer[path] = test::nodeWithChunks<CoreDouble>({{1}}, dbl);
        }
        (void)buffer.takeFilledPaths();
        buffer.markFilled("/d");
        DAQNodeTree intake;
        for (const std::string& path : c.intake) {
            intake[path] = test::nodeWithChunks<CoreDouble>({{2}}, dbl);
        }

        buffer.appendFrom(intake);

        for (const std::string& path : c.intake) {
            SCOPED_TRACE(path);
            const bool held = path == "/b" || path == "/d" || path == "/f";
            EXPECT_EQ(test::timesOf(doubles(buffer, path).lastDataChunk()), held ? (Times{1, 2}) : (Times{2}));
        }
        const auto added = std::count_if(c.intake.begin(), c.intake.end(), [](const std::string& path) {
            return path != "/b" && path != "/d" && path != "/f";
        });
        EXPECT_EQ(buffer.size(), 3 + static_cast<std::size_t>(added));
        std::set<std::string> expected(c.intake.begin(), c.intake.end());
        expected.insert("/d");
        const DAQNodeTree::PathSet filled = buffer.takeFilledPaths();
        EXPECT_EQ(Paths(filled.begin(), filled.end()), Paths(expected.begin(), expected.end()));
    }
}

// A data server that restarted starts its clock again: the new timeline gets a chunk of its own, so that
// no chunk holds times that go back.
TEST(NodeTreeHandOver, AClockThatWentBackStartsAChunk) {
    DAQNodeTree buffer;
    buffer["/a"] = test::nodeWithChunks<CoreDouble>({{100, 200}}, dbl);
    DAQNodeTree intake;
    intake["/a"] = test::nodeWithChunks<CoreDouble>({{5, 6}}, dbl);

    buffer.appendFrom(intake);

    qoData<CoreDouble>& a = doubles(buffer, "/a");
    ASSERT_EQ(a.chunkCount(), 2u);
    EXPECT_EQ(test::timesOf(*a.chunks.front()), (Times{100, 200}));
    EXPECT_EQ(test::timesOf(a.lastDataChunk()), (Times{5, 6}));
    EXPECT_EQ(a.getLastChunkTimestamp(), 6u);
}

TEST(NodeTreeHandOver, EmptyBufferNodeAndChangedTypes) {
    DAQNodeTree buffer;
    buffer["/a"] = boost::make_shared<qoData<CoreDouble>>(1);
    buffer["/b"] = test::nodeWithChunks<CoreDouble>({{1}}, dbl);
    DAQNodeTree intake;
    intake["/a"] = test::nodeWithChunks<CoreDouble>({{9}}, dbl);
    const auto integers = boost::make_shared<qoData<CoreInteger>>(1);
    integers->addChunks(1);
    intake["/b"] = integers;

    buffer.appendFrom(intake);

    EXPECT_EQ(test::timesOf(doubles(buffer, "/a").lastDataChunk()), (Times{9}));
    EXPECT_EQ(buffer.find("/b")->second, integers);
}

// The update pass visits the followers of the paths a turn filled: a tree that keeps them names each once,
// in path order, whichever way the data came, and forgets them with its nodes.
TEST(NodeTreeHandOver, AKeepingTreeNamesThePathsFilledSinceTheyWereTaken) {
    using Paths = std::vector<std::string>;
    const auto taken = [](DAQNodeTree& tree) {
        const DAQNodeTree::PathSet paths = tree.takeFilledPaths();
        return Paths(paths.begin(), paths.end());
    };
    DAQNodeTree buffer;
    buffer["/y"] = test::nodeWithChunks<CoreDouble>({{1}}, dbl);
    EXPECT_EQ(taken(buffer), Paths{}) << "a tree keeps nothing unless asked";

    buffer.keepFilledPaths();
    for (const char* path : {"/c", "/a"}) {
        DAQNodeTree intake;
        intake[path] = test::nodeWithChunks<CoreDouble>({{2}}, dbl);
        intake["/z"] = test::nodeWithChunks<CoreDouble>({{3}}, dbl);
        buffer.appendFrom(intake);
    }
    buffer.insert({"/b", test::nodeWithChunks<CoreDouble>({{4}}, dbl)});
    buffer.find("/y")->second->addChunks(1);  // through an iterator: counted when said
    EXPECT_EQ(taken(buffer), (Paths{"/a", "/b", "/c", "/z"}));
    buffer.markFilled("/y");
    EXPECT_EQ(taken(buffer), Paths{"/y"}) << "taken once, then what came since";

    buffer["/a"] = test::nodeWithChunks<CoreDouble>({{5}}, dbl);
    buffer.clear();
    EXPECT_EQ(taken(buffer), Paths{}) << "the paths go with their nodes";
}

}  // namespace
}  // namespace kelvor
