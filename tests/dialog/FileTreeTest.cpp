/*
 * Tests the path rules of the roots, the tree of nodes read from disk, and the JSON and HTML made
 * from it for the panes. A recurring check compares the nodes a listing produced with what
 * fillNode() gives for the same path, because both ways must agree. Some tests build a FileTree
 * directly and call refresh() or rebuild() before looking at its nodes. Others go through the
 * fixture's manager, selecting or resizing and then reading the text that comes out.
 */
#include "FileManagerTestSupport.hpp"
#include "base/JsonParser.hpp"
#include "dialog/FileManagerFormats.hpp"
#include "dialog/FileRoots.hpp"
#include "dialog/FileTree.hpp"
#include "base/XmlDecode.hpp"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using test::FileManagerFixture;

TEST(FileRootsTest, RootsHoldPathsOnlyAtElementBoundariesAndNeverThroughLinks) {
    test::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path data2 = folder.path() / "data2";
    fs::create_directories(data / "run1");
    fs::create_directories(data2);
    fs::create_directory_symlink("/etc", data / "etc");
    fs::create_directory_symlink(data / "run1", data / "inside");
    const FileRoots roots({data.string(), data2.string()});
    struct Case {
        fs::path path;
        std::string root;
        bool contained;
        bool belowRoot;
    };
    // The root is found from the text alone, while containment follows the path on disk:
    // "data/../data2x" and "data/etc/passwd" have a root but are not contained. A link whose
    // target stays inside the roots is accepted. "data2x" begins like "data2" but is another path
    // element, so it has no root. A path need not exist to be contained, as "data2/x" shows.
    const Case cases[] = {
        {data, data.string(), true, false},
        {data / "run1", data.string(), true, true},
        {data2 / "x", data2.string(), true, true},
        {folder.path() / "data2x", "", false, false},
        {data / ".." / "data2x", data.string(), false, false},
        {data / "etc" / "passwd", data.string(), false, false},
        {data / "inside" / "a.csv", data.string(), true, true},
        {"/etc/passwd", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(roots.rootOf(c.path.string()), c.root);
        EXPECT_EQ(roots.contains(c.path.string()), c.contained);
        EXPECT_EQ(roots.containsBelowRoot(c.path.string()), c.belowRoot);
    }
}

// A listing builds its entries' paths and types from their names; they must be what std::filesystem gives.
TEST(FileRootsTest, ChildPathsAndTypesOfNamesFollowTheirWholePaths) {
    // Includes folders that already end in a separator: "/data/" and "x.csv" must give
    // "/data/x.csv" without a doubled slash.
    for (const char* folder : {"/", "/data", "/data/", "data", ".", "/a/./b"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(childPath(genericPath(folder), "x.csv"), genericPath(fs::path(folder) / "x.csv"));
    }
    // Edge cases of a dot: a leading one starts no extension, so ".hidden" has no type while
    // ".a.b" has "b". A trailing one gives an extension of just ".", so the type of "a." is empty.
    for (const char* name : {"a.csv", "b.tar.gz", "README", ".hidden", ".a.b", "a.", "...", ".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileTypeOfName(name), fileType(fs::path("/data") / name));
        const std::string extension = fs::path(name).extension().string();
        // The empty case is kept apart because substr(1) throws on an empty string.
        EXPECT_EQ(fileTypeOfName(name), extension.empty() ? extension : extension.substr(1));
    }
}

TEST(FileRootsTest, RelativePathsAndFileTypes) {
    // The last argument decides whether the root's own name leads the result. Without a root the
    // path is returned unchanged.
    EXPECT_EQ(relativePath("/store/data/run1/a.csv", "/store/data", true), "data/run1/a.csv");
    EXPECT_EQ(relativePath("/store/data/run1/a.csv", "/store/data", false), "run1/a.csv");
    EXPECT_EQ(relativePath("/store/data", "/store/data", true), "data");
    EXPECT_EQ(relativePath("/store/data", "", true), "/store/data");
    EXPECT_EQ(fileType("/a/b.tar.gz"), "gz");
    EXPECT_EQ(fileType("/a/README"), "");
    EXPECT_EQ(fileType("/a/.hidden"), "");
}

TEST(FileTreeTest, NodesCarryTreeKeysLevelsAndWhetherTheyHaveChildren) {
    FileManagerFixture f({.lazyLoading = false});
    FileManagerFixture::write(f.data / "run1" / "a.csv");
    FileManagerFixture::write(f.data / "README");
    fs::create_directories(f.data / "empty");
    fs::create_directories(f.data / "outer" / "inner");
    const FileTree& tree = f.make().tree();
    struct Case {
        fs::path path;
        std::string treeKey;
        uint64_t level;
        bool hasChildren;
        std::string type;
    };
    // A tree key is the root's index between underscores, followed by the path from the root's
    // name on: "run1/a.csv" below the first root gives "_0_data/run1/a.csv". Levels count from 0
    // at the root, so that file is at 2. Folder "run1" has children although it holds just a file
    // and the fixture does not render files.
    const Case cases[] = {
        {f.data, "_0_data", 0, true, "Folder"},
        {f.data / "run1", "_0_data/run1", 1, true, "Folder"},
        {f.data / "run1" / "a.csv", "_0_data/run1/a.csv", 2, false, "csv"},
        {f.data / "README", "_0_data/README", 1, false, ""},
        {f.data / "empty", "_0_data/empty", 1, false, "Folder"},
        {f.data / "outer", "_0_data/outer", 1, true, "Folder"},
        {f.settings, "_1_settings", 0, false, "Folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto node = tree.nodes().find(c.path.generic_string());
        ASSERT_NE(node, tree.nodes().end());
        EXPECT_EQ(node->second.treeKey, c.treeKey);
        EXPECT_EQ(node->second.level, c.level);
        EXPECT_EQ(node->second.hasChildren, c.hasChildren);
        EXPECT_EQ(node->second.type, c.type);
    }
    EXPECT_EQ(tree.nodes().at(f.data.string()).text, "Data");
    // A new tree starts with its first root selected.
    EXPECT_EQ(tree.selectedPaths(), std::vector<std::string>{f.data.string()});
}

// A link below a root would show, preview and download what lies outside the roots, and a link to a
// parent would make every walk endless.
TEST(FileTreeTest, LinksBelowTheRootsAreLeftOut) {
    FileManagerFixture f({.lazyLoading = false});
    FileManagerFixture::write(f.data / "run1" / "a.csv");
    fs::create_directory_symlink("/etc", f.data / "etc");
    fs::create_symlink("/etc/passwd", f.data / "run1" / "passwd");
    fs::create_directory_symlink(f.data, f.data / "run1" / "loop");
    const FileTree& tree = f.make().tree();
    for (const auto& [path, node] : tree.nodes()) {
        EXPECT_EQ(path.find("etc"), std::string::npos) << path;
        EXPECT_EQ(path.find("passwd"), std::string::npos) << path;
        EXPECT_EQ(path.find("loop"), std::string::npos) << path;
    }
    // The ordinary file beside the links must still be listed, or the loop above would also pass
    // on an empty tree.
    EXPECT_EQ(tree.nodes().count((f.data / "run1" / "a.csv").string()), 1U);
}

// A lazy listing reads each folder once and takes its entries' status relative to it: every node must
// be what the entry's own status by full path gives, and nothing behind a link may show.
TEST(FileTreeTest, ALazyListingGivesEachEntryTheNodeOfItsOwnStatus) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "a.csv", "12345");
    FileManagerFixture::write(f.data / "README");
    FileManagerFixture::write(f.data / "full" / "x.txt");
    FileManagerFixture::write(f.data / "filtered" / "x.txt");
    fs::create_directories(f.data / "empty");
    fs::create_directory_symlink("/etc", f.data / "etc");
    fs::create_symlink("/etc/passwd", f.data / "passwd");
    fs::create_directory_symlink(f.data, f.data / "loop");
    // A pipe is neither a regular file nor a folder, so it must not be listed.
    ASSERT_EQ(::mkfifo((f.data / "pipe").c_str(), 0600), 0);
    RfmPathProperties& full = f.rule.rfmConfig.pathProperties[(f.data / "full").string()];
    full.display = "Full & more";
    full.readonly = true;
    // Its only entry fails the folder's filter: a folder with entries but no visible children.
    f.rule.rfmConfig.pathProperties[(f.data / "filtered").string()].filter = ".*\\.csv";
    FileTree tree("fm", f.rule.rfmConfig, false);
    tree.refresh();
    struct Case {
        const char* name;
        bool listed;
        bool hasChildren;
    };
    // Separates being listed from having children: "filtered" and "empty" both appear, but neither
    // can be expanded. The links and the pipe have no node at all.
    const Case cases[] = {
        {"a.csv", true, false}, {"README", true, false}, {"full", true, true},   {"filtered", true, false},
        {"empty", true, false}, {"etc", false, false},   {"passwd", false, false}, {"loop", false, false},
        {"pipe", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (f.data / c.name).generic_string();
        const auto listed = tree.nodes().find(path);
        ASSERT_EQ(listed != tree.nodes().end(), c.listed);
        if (!c.listed) {
            continue;
        }
        // Filled from the full path, independently of the listing, as the value to compare with.
        RfmNode byPath;
        ASSERT_TRUE(tree.fillNode(path, byPath));
        const RfmNode& node = listed->second;
        EXPECT_EQ(node, byPath);
        EXPECT_EQ(node.hasChildren, c.hasChildren);
        // Compared besides ==, so that the check of these members does not depend on what that
        // operator looks at.
        const auto fields = [](const RfmNode& n) {
            return std::tie(n.root, n.treeKey, n.level, n.type, n.isFolder, n.readonly, n.hasChildren);
        };
        EXPECT_EQ(fields(node), fields(byPath));
    }
    EXPECT_EQ(tree.nodes().at((f.data / "a.csv").generic_string()).size, 5U);
    EXPECT_EQ(tree.nodes().at((f.data / "full").generic_string()).text, "Full & more");
    EXPECT_TRUE(tree.nodes().at((f.data / "full").generic_string()).readonly);
}

// Entries of a listed folder take root, tree key, level and read-only state from their folder. Roots inside
// roots (in either order, one a link), a root written with a trailing separator and read-only folders at
// several depths must still give every node what its whole path gives.
TEST(FileTreeTest, EntriesPlacedFromTheirFolderMatchTheirWholePaths) {
    test::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path inner = data / "inner";
    const fs::path elsewhere = folder.path() / "elsewhere";
    for (const fs::path& file : {data / "a.csv", inner / "b.csv", inner / "deep" / "c.txt",
                                 data / "ro" / "d.csv", data / "ro" / "sub" / "e.csv", data / "run" / "f.csv",
                                 elsewhere / "g.csv", folder.path() / "data2" / "h.csv"}) {
        FileManagerFixture::write(file);
    }
    // Links below a root are left out, so this folder is reachable only in the case that names it
    // as a root of its own.
    fs::create_directory_symlink(elsewhere, data / "linked");
    struct Case {
        const char* name;
        std::vector<std::string> roots;
        std::vector<fs::path> readOnly;
        // A node and the root and tree key it must have.
        fs::path path;
        std::string root;
        std::string treeKey;
    };
    const std::string d = data.string();
    const std::string linked = (data / "linked").string();
    const std::string data2 = (folder.path() / "data2").string();
    // Where two roots hold a path, the later one in the list wins. With the outer root at 0 and
    // the inner at 1, "c.txt" belongs to the inner and its key starts with "_1_inner"; with the
    // order reversed it belongs to the outer, now at 1, as "_1_data/inner/deep/c.txt". A trailing
    // separator stays in the root but not in the key. The last case makes "data" read-only, which
    // must not spread to "data2".
    const Case cases[] = {
        {"root inside a root", {d, inner.string()}, {}, inner / "deep" / "c.txt", inner.string(),
         "_1_inner/deep/c.txt"},
        {"the outer root last", {inner.string(), d}, {}, inner / "deep" / "c.txt", d,
         "_1_data/inner/deep/c.txt"},
        {"trailing separator", {d + "/"}, {}, data / "run" / "f.csv", d + "/", "_0_data/run/f.csv"},
        {"read-only below", {d}, {data / "ro" / "sub", data / "run"}, data / "ro" / "sub" / "e.csv", d,
         "_0_data/ro/sub/e.csv"},
        {"a linked root inside", {d, linked}, {linked}, data / "linked" / "g.csv", linked, "_1_linked/g.csv"},
        {"a neighbour named alike", {d, data2}, {data}, fs::path(data2) / "h.csv", data2, "_1_data2/h.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RfmConfig config;
        config.lazyLoading = true;
        config.roots = c.roots;
        for (const fs::path& path : c.readOnly) {
            config.pathProperties[path.string()].readonly = true;
        }
        FileTree tree("fm", config, false);
        tree.refresh();
        // Opens every folder, as a user expanding the whole tree.
        for (std::size_t known = 0; known != tree.nodes().size();) {
            // Remembers the count before loading; the loop ends after a round that added no node.
            known = tree.nodes().size();
            // The ids are gathered first, because loadNodes() changes the map being iterated.
            std::vector<std::string> ids;
            for (const auto& [path, node] : tree.nodes()) {
                ids.push_back(node.id);
            }
            tree.loadNodes(ids, true);
        }
        // Refreshes with all folders open, so that the nodes checked below have also been through
        // a refresh of known folders.
        tree.refresh();
        ASSERT_EQ(tree.nodes().count(c.path.generic_string()), 1U);
        const RfmNode& expected = tree.nodes().at(c.path.generic_string());
        EXPECT_EQ(expected.root, c.root);
        EXPECT_EQ(expected.treeKey, c.treeKey);
        for (const auto& [path, node] : tree.nodes()) {
            SCOPED_TRACE(path);
            RfmNode byPath;
            ASSERT_TRUE(tree.fillNode(path, byPath));
            const auto fields = [](const RfmNode& n) {
                return std::tie(n.path, n.root, n.treeKey, n.level, n.readonly, n.type, n.text,
                                n.hasChildren);
            };
            EXPECT_EQ(fields(node), fields(byPath));
            // Works out the expected state from the path alone: a node is read-only when it is one
            // of the read-only folders or lies below one. The capture gives the structured binding
            // a name of its own, as C++17 lambdas cannot capture one directly.
            const bool belowReadOnly = std::any_of(c.readOnly.begin(), c.readOnly.end(),
                                                   [&path = path](const fs::path& ro) { return isAtOrBelow(path, ro); });
            EXPECT_EQ(node.readonly, belowReadOnly);
        }
    }
}

TEST(FileTreeTest, ARefreshDropsVanishedPathsAndReportsOnlyRealChanges) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "a.csv");
    FileTree tree("fm", f.rule.rfmConfig, false);
    // Builds the tree once, so that the refresh after it has a state to compare with. The result
    // of refresh() tells whether anything differed.
    tree.rebuild(tree.roots().roots(), false);
    EXPECT_FALSE(tree.refresh()) << "nothing changed on disk";
    fs::remove(f.data / "a.csv");
    // With true the rebuild keeps the nodes it has, so the deleted file stays until a refresh
    // drops it.
    tree.rebuild({f.data.string()}, true);
    EXPECT_EQ(tree.nodes().count((f.data / "a.csv").string()), 1U) << "a rebuild that keeps state only adds";
    EXPECT_TRUE(tree.refresh());
    EXPECT_EQ(tree.nodes().count((f.data / "a.csv").string()), 0U);
}

// The folder watcher's refresh may come between the list showing a folder and the user choosing a row of it.
TEST(FileTreeTest, ARefreshKeepsTheEntriesOfTheFolderTheListShows) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "names" / "file2.txt", "kept");
    const std::string folder = (f.data / "names").string();
    const std::string file = (f.data / "names" / "file2.txt").string();
    FileTree tree("fm", f.rule.rfmConfig, false);
    tree.refresh();
    tree.setSelectedPaths({folder});
    const std::vector<RfmNode> rows = folderViewNodes(tree, FolderViewCompare{0, "ascending"});
    ASSERT_EQ(rows.size(), 1U);
    // Kept like the id in a row the browser already shows, which is sent back only when the user
    // clicks.
    const std::string shownRow = rows.front().id;
    // Gives the refresh a real change in the shown folder, so that its entries are updated and not
    // just left alone.
    FileManagerFixture::write(f.data / "names" / "other.txt");
    tree.refresh();
    // selectNodes() returns false when the id names no node.
    ASSERT_TRUE(tree.selectNodes({shownRow})) << "the row names no node after the refresh";
    EXPECT_EQ(tree.selectedPaths(), std::vector<std::string>{file});
}

// A recording made while the list shows a file of the one before: a refresh lists it beside that one.
TEST(FileTreeTest, ARefreshListsAgainTheFoldersAboveTheOneTheListShows) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "session" / "stream_000" / "a.mat");
    const std::string session = (f.data / "session").string();
    FileTree tree("fm", f.rule.rfmConfig, false);
    tree.refresh();
    // Opens the two levels one after the other, as a user would; true keeps the nodes loaded
    // before.
    tree.rebuild({session}, true);
    tree.rebuild({(f.data / "session" / "stream_000").string()}, true);
    tree.setSelectedPaths({(f.data / "session" / "stream_000" / "a.mat").string()});
    // The new folder is a sibling of the shown one. Listing "stream_000" again would not find it;
    // the refresh has to read "session" too.
    FileManagerFixture::write(f.data / "session" / "stream_001" / "b.mat");
    tree.refresh();
    EXPECT_EQ(tree.nodes().count((f.data / "session" / "stream_001").string()), 1U);
    EXPECT_EQ(tree.nodes().count((f.data / "session" / "stream_000" / "a.mat").string()), 1U);
}

// Names are bytes: quotes, backslashes, tabs, ampersands and control characters must give JSON that
// parses, with the same names.
TEST(FileTreeTest, TreeJsonOfAwkwardNamesParsesToTheSameNames) {
    // The awkward names belong to files, so files must be rendered for them to appear in the JSON.
    FileManagerFixture f({.lazyLoading = false, .renderFiles = true});
    const std::vector<std::string> names = {"q\"uote", "back\\slash", "tab\there", "a&b", std::string("c\x01trl"),
                                            "<tag>", "bad\xff" "utf8", "x&gty.txt", "&lt;b&gt;.txt", "&#1;"};
    for (const std::string& name : names) {
        FileManagerFixture::write(f.data / name);
    }
    std::ostringstream json;
    writeTree(json, f.make().tree());
    boost::property_tree::ptree parsed;
    std::istringstream in(json.str());
    ASSERT_NO_THROW(boost::property_tree::read_json(in, parsed)) << json.str();
    std::set<std::string> texts;
    // The first child is the data root, as the roots keep their configured order.
    const auto& data = parsed.get_child("children").front().second;
    EXPECT_EQ(data.get<std::string>("text"), "Data");
    for (const auto& [unused, child] : data.get_child("children")) {
        // The JSON travels inside a fragment: the page reads it after its XML reader.
        texts.insert(decodeXmlText(child.get<std::string>("text")));
        // Here the type is the kind of entry, not the extension: "x&gty.txt" is a "file" too.
        EXPECT_EQ(child.get<std::string>("type"), "file");
    }
    // Names that look like entities must survive one decoding: had "&lt;b&gt;.txt" been written
    // without escaping its ampersands, it would come back as "<b>.txt". Just the byte that is not
    // UTF-8 changes, to the replacement character EF BF BD.
    const std::set<std::string> expected = {"q\"uote",       "back\\slash",    "tab\there",
                                            "a&b",           std::string("c\x01trl"), "<tag>",
                                            "bad\xef\xbf\xbdutf8", "x&gty.txt",     "&lt;b&gt;.txt",
                                            "&#1;"};
    EXPECT_EQ(texts, expected);
}

TEST(FileTreeTest, LazyLeavesSayWhetherTheyHaveChildrenAndOthersCarryNoChildrenMember) {
    for (const bool lazy : {true, false}) {
        SCOPED_TRACE(lazy);
        FileManagerFixture f({.lazyLoading = lazy});
        fs::create_directories(f.data / "empty");
        std::ostringstream json;
        writeTree(json, f.make().tree());
        boost::property_tree::ptree parsed;
        std::istringstream in(json.str());
        boost::property_tree::read_json(in, parsed);
        // The first child of the first root, which is the one folder made above.
        const auto& empty = parsed.get_child("children").front().second.get_child("children").front().second;
        EXPECT_EQ(empty.get<std::string>("id").rfind("fmjstree_", 0), 0U);
        if (lazy) {
            // A property tree keeps JSON values as text, so the boolean is compared as a string.
            EXPECT_EQ(empty.get<std::string>("children"), "false");
        } else {
            EXPECT_EQ(empty.count("children"), 0U);
        }
    }
}

TEST(FileTreeTest, FolderViewOrderFollowsColumnAndTheBrowsersDirectionMarks) {
    RfmNode a;
    a.text = "alpha";
    a.type = "csv";
    a.size = 30;
    a.modified = 100;
    RfmNode b;
    b.text = "Beta";
    b.type = "Folder";
    b.size = 10;
    b.modified = 300;
    RfmNode c;
    c.text = "gamma";
    c.type = "txt";
    c.size = 20;
    c.modified = 200;
    struct Case {
        uint64_t column;
        std::string direction;
        std::string order;
    };
    // The marks run against the usual meaning: "descending" puts the smallest first. Column 1
    // "descending" gives sizes 10, 20, 30, so Beta, gamma, alpha, and column 3 "ascending" gives
    // times 300, 200, 100. Names compare without regard to case, else "Beta" would come before
    // "alpha". A column that does not exist, such as 7, gives the same order as the size column.
    const Case cases[] = {
        {0, "descending", "alpha Beta gamma"}, {0, "ascending", "gamma Beta alpha"},
        {1, "descending", "Beta gamma alpha"}, {2, "descending", "Beta alpha gamma"},
        {3, "ascending", "Beta gamma alpha"},  {7, "descending", "Beta gamma alpha"},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(std::to_string(c2.column) + " " + c2.direction);
        // Starts in an order that no case expects, so a sort that did nothing would fail each of
        // them.
        std::vector<RfmNode> rows = {c, a, b};
        std::sort(rows.begin(), rows.end(), FolderViewCompare{c2.column, c2.direction});
        EXPECT_EQ(rows[0].text + " " + rows[1].text + " " + rows[2].text, c2.order);
    }
}

TEST(FileTreeTest, PreviewShowsOneSmallTextFileOnly) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "note.txt", "a<b & \"c\"\n");
    // The upper-case extension must still match the configured types and give the XML mimetype.
    FileManagerFixture::write(f.data / "s.XML", "<x/>");
    FileManagerFixture::write(f.data / "hostile.txt", "a &gt b &#1; \x01 \xff");
    FileManagerFixture::write(f.data / "image.png", "png");
    FileManagerFixture::write(f.data / "big.log", std::string(64, 'x'));
    FileManagerFixture::write(f.data / "fits.log", std::string(63, 'x'));
    f.make();
    struct Case {
        std::vector<fs::path> selected;
        std::string preview;
    };
    // One case for each way out: text shown, type not in the matcher, size at the limit, more than
    // one file selected. The refusals also come as a "program" text of type text/plain, so the
    // page handles them like a preview.
    const Case cases[] = {
        {{f.data / "note.txt"},
         R"({"program": "a&lt;b &amp; \"c\"\n", "readonly": true, "mimetype": "text/plain", "heightchange": false})"},
        {{f.data / "s.XML"}, R"({"program": "&lt;x/&gt;", "readonly": true, "mimetype": "text/xml", "heightchange": false})"},
        // Shown as it is: every "&" escaped, control characters as JSON escapes, bytes that are not UTF-8
        // replaced.
        {{f.data / "hostile.txt"},
         R"({"program": "a &amp;gt b &amp;#1; \u0001 )" "\xEF\xBF\xBD" R"(", "readonly": true, "mimetype": "text/plain", "heightchange": false})"},
        {{f.data / "image.png"},
         R"({"program": "No preview available.", "readonly": true, "mimetype": "text/plain", "heightchange": false})"},
        {{f.data / "big.log"},
         R"({"program": "Selected file is too large to preview.", "readonly": true, "mimetype": "text/plain", "heightchange": false})"},
        {{f.data / "note.txt", f.data / "s.XML"},
         R"({"program": "Select a file to preview.", "readonly": true, "mimetype": "text/plain", "heightchange": false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.front());
        f.select(c.selected);
        std::ostringstream out;
        writePreview(out, f.manager->tree(), false);
        EXPECT_EQ(out.str(), c.preview);
    }
    // One byte below the limit of 64, so its content is shown.
    f.select({f.data / "fits.log"});
    std::ostringstream out;
    // The last argument goes out as the "heightchange" member: false in the cases above, true
    // here.
    writePreview(out, f.manager->tree(), true);
    EXPECT_NE(out.str().find(std::string(63, 'x')), std::string::npos);
    EXPECT_NE(out.str().find("\"heightchange\": true"), std::string::npos);
}

TEST(FileTreeTest, FolderViewListsTheFolderOfTheSelectionWithSizesAndSortMarks) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "run1" / "a.csv", std::string(20000, 'x'));
    fs::create_directories(f.data / "run1" / "sub");
    FileManagerFixture::write(f.settings / "s.xml");
    f.make();
    // A file is selected, so the view lists the folder that holds it.
    f.select({f.data / "run1" / "a.csv"});
    std::ostringstream body;
    // folderViewNodes() needs a tree it may change, while the manager hands out a const reference.
    // The manager itself is not const, so the cast is well defined.
    FileTree& tree = const_cast<FileTree&>(f.manager->tree());
    for (const RfmNode& node : folderViewNodes(tree, FolderViewCompare{0, "descending"})) {
        body << folderViewRow(node);
    }
    const std::string text = body.str();
    // The angle brackets match the text of a cell and not the same name inside an attribute.
    const std::size_t file = text.find(">a.csv<");
    const std::size_t folder = text.find(">sub<");
    ASSERT_NE(file, std::string::npos) << text;
    ASSERT_NE(folder, std::string::npos) << text;
    // With "descending" names run from a to z, so the file comes before the folder: folders are
    // not put first in this column.
    EXPECT_LT(file, folder);
    EXPECT_NE(text.find("20&#8201;kB</td>"), std::string::npos) << text;
    EXPECT_NE(text.find("<td class=\"aright\">&#8201;</td>"), std::string::npos) << "a folder has no size";

    f.select({f.data / "run1" / "a.csv", f.settings / "s.xml"});
    EXPECT_EQ(folderViewFolder(f.manager->tree()), "") << "entries of two folders show nothing";

    std::ostringstream head;
    // Column 7 matches no heading, so none may carry the sort mark.
    writeFolderViewHead(head, "fm", FolderViewCompare{7, "descending"});
    EXPECT_EQ(head.str().find("aria-sort=\"descending\""), std::string::npos);
}

TEST(FileTreeTest, RenderAfterConstructionSendsTreeAndHeadThenMarkChangedSendsAllPanes) {
    FileManagerFixture f;
    f.make();
    const std::string first = f.render();
    EXPECT_NE(first.find("childid=\"fmjstree\" type=\"jstree\""), std::string::npos) << first;
    EXPECT_NE(first.find("childid=\"fmfolderviewhead\" type=\"replace\""), std::string::npos);
    // The list body and the preview are not part of the first answer; markChanged() below makes
    // all four panes go out.
    EXPECT_EQ(first.find("fmfolderviewbody"), std::string::npos);
    EXPECT_EQ(first.find("fmfilepreview"), std::string::npos);
    f.manager->markChanged();
    const std::string all = f.render();
    for (const char* pane : {"fmjstree", "fmfolderviewhead", "fmfolderviewbody", "fmfilepreview"}) {
        EXPECT_NE(all.find(pane), std::string::npos) << pane;
    }
}

TEST(FileTreeTest, WidthSwitchesBetweenTwoAndThreePanesAtTreeAndListWidth) {
    FileManagerFixture f;
    HTMLObjectFileManager& manager = f.make();
    // The fixture's tree and list are 200 and 300 wide. A width of 500 leaves no room for the
    // preview and gives layout 1, while 501 is enough for layout 2.
    manager.resize(800, 400);
    EXPECT_EQ(manager.currentLayout(), 2);
    manager.resize(500, 400);
    EXPECT_EQ(manager.currentLayout(), 1);
    manager.resize(501, 400);
    EXPECT_EQ(manager.currentLayout(), 2);
}

// A new height reaches the preview's editor, which sizes itself; the two-pane layout holds it back until the
// preview shows again.
TEST(FileTreeTest, AHeightChangeResendsThePreviewOnlyWhereItShows) {
    FileManagerFixture f;
    HTMLObjectFileManager& manager = f.make();
    manager.resize(800, 400);
    // Uses up the panes pending from the start, so that the next render answers the height change
    // alone.
    f.render();
    manager.resize(800, 500);
    const std::string taller = f.render();
    EXPECT_NE(taller.find("childid=\"fmfilepreview\""), std::string::npos) << taller;
    EXPECT_NE(taller.find("\"heightchange\": true"), std::string::npos) << taller;
    // The change is sent once; a render without a new one leaves the preview out.
    EXPECT_EQ(f.render().find("fmfilepreview"), std::string::npos);

    manager.resize(500, 500);
    f.render();
    // Changes the height while the preview is hidden, so nothing may be sent yet.
    manager.resize(500, 600);
    EXPECT_EQ(f.render().find("fmfilepreview"), std::string::npos);
    // The height stays at 600 and just the width brings the preview back, so the height change
    // reported now is the one held back before.
    manager.resize(501, 600);
    const std::string wider = f.render();
    EXPECT_NE(wider.find("\"heightchange\": true"), std::string::npos) << wider;
    EXPECT_EQ(f.render().find("fmfilepreview"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
