/*
 * Sends the file manager the commands a page would send and checks both what the user is told and
 * what is on disk afterwards. Each test writes its files, calls make, selects entries and then
 * issues commands. The selection and the copied or cut entries persist between commands, so a
 * later step can depend on an earlier one. The last message persists as well, which is why tests
 * clear it before they check a new one.
 */
#include "FileManagerTestSupport.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using test::FileManagerFixture;

TEST(FileManagerActionsTest, NewFoldersAreNumberedFromOneInTheFolderOfTheSelection) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "run1" / "a.csv");
    f.make();
    f.select({f.data / "run1" / "a.csv"});
    f.command("new_nodes");
    // The new folder became the selection, so the file is selected again. Otherwise the second
    // folder would be made inside the first instead of beside it.
    f.select({f.data / "run1" / "a.csv"});
    f.command("new_nodes");
    EXPECT_TRUE(fs::is_directory(f.data / "run1" / "New Folder"));
    EXPECT_TRUE(fs::is_directory(f.data / "run1" / "New Folder (1)"));
    EXPECT_EQ(f.manager->tree().selectedPaths(),
              std::vector<std::string>{(f.data / "run1" / "New Folder (1)").generic_string()});
    EXPECT_EQ(f.message(), "");
}

TEST(FileManagerActionsTest, RenameRefusesNamesThatLeaveTheFolderAndNeverReplacesAnEntry) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "a.csv", "a");
    FileManagerFixture::write(f.data / "b.csv", "b");
    f.make();
    // Covers separators, an empty name, the two dot entries, reserved punctuation and a control
    // character. All get the same message, and the file must keep its name and content.
    for (const std::string& name : std::vector<std::string>{"x/y", "", ".", "..", "a:b", "q?", "back\\slash", "c\x01"}) {
        SCOPED_TRACE(name);
        f.clearMessage();
        f.select({f.data / "a.csv"});
        f.command("rename_nodes", {name});
        EXPECT_EQ(f.message(), "Filename contains unsupported characters.");
        EXPECT_EQ(FileManagerFixture::read(f.data / "a.csv"), "a");
    }
    f.clearMessage();
    // a.csv is still selected from the loop. The target name is taken, so the rename must fail
    // with both files keeping their own content.
    f.command("rename_nodes", {"b.csv"});
    EXPECT_EQ(f.title(), "Rename operation failed!");
    EXPECT_EQ(FileManagerFixture::read(f.data / "a.csv"), "a");
    EXPECT_EQ(FileManagerFixture::read(f.data / "b.csv"), "b");

    // Names as typed, not as the command reader escapes them for the page: "&amp;" stays five characters.
    f.clearMessage();
    f.command("rename_nodes", {"c&d.csv"});
    EXPECT_EQ(f.message(), "");
    EXPECT_EQ(FileManagerFixture::read(f.data / "c&d.csv"), "a");
    f.select({f.data / "c&d.csv"});
    // The entity must not be decoded to a plain ampersand, and the comma must stay part of the
    // name.
    f.command("rename_nodes", {"e&amp;f,g.csv"});
    EXPECT_EQ(f.message(), "");
    EXPECT_EQ(FileManagerFixture::read(f.data / "e&amp;f,g.csv"), "a");
}

TEST(FileManagerActionsTest, PasteRefusesAFolderIntoItselfAndCopiesNothingOverAnExistingName) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "run1" / "sub" / "a.csv");
    f.make();
    f.select({f.data / "run1"});
    f.command("copy_nodes");
    // The subfolder selected here is the destination, and it lies inside the folder that was
    // copied. Copying would have to copy its own output.
    f.select({f.data / "run1" / "sub"});
    f.command("paste_nodes", {""});
    EXPECT_EQ(f.message(), "The destination folder is a subfolder of the source folder.");
    EXPECT_FALSE(fs::exists(f.data / "run1" / "sub" / "run1"));

    f.clearMessage();
    // The file is pasted into the folder it came from, so its name is already taken there.
    f.select({f.data / "run1" / "sub" / "a.csv"});
    f.command("copy_nodes");
    f.select({f.data / "run1" / "sub"});
    f.command("paste_nodes", {""});
    EXPECT_EQ(f.title(), "Paste operation failed!");
    EXPECT_NE(f.message(), "");
    // The failed paste has used up what was copied, so a second attempt finds nothing.
    f.command("paste_nodes", {""});
    EXPECT_EQ(f.message(), "There is nothing to paste.");
}

TEST(FileManagerActionsTest, CutAndPasteMovesAFolderWithoutFollowingLinks) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "run1" / "a.csv", "a");
    // A link inside the folder that points back to its parent: following it while copying would
    // lead into the source again and again.
    fs::create_directory_symlink(f.data, f.data / "run1" / "loop");
    fs::create_directories(f.data / "target");
    f.make();
    f.select({f.data / "run1"});
    f.command("cut_nodes");
    // The destination is given by id here, while run1 itself is still the selection.
    f.command("paste_nodes", {f.idOf(f.data / "target")});
    EXPECT_EQ(f.message(), "");
    EXPECT_FALSE(fs::exists(f.data / "run1"));
    EXPECT_EQ(FileManagerFixture::read(f.data / "target" / "run1" / "a.csv"), "a");
    // symlink_status looks at the link itself, not at what it points to, so this shows that the
    // link was not recreated at the destination.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.data / "target" / "run1" / "loop")));
    EXPECT_EQ(f.manager->tree().selectedPaths(),
              std::vector<std::string>{(f.data / "target" / "run1").generic_string()});
}

// The file inside cannot be written at the destination (its path there is past the system's limit): the move
// keeps its source, so that nothing is lost, and says why.
TEST(FileManagerActionsTest, AMoveThatCouldNotCopyAFileKeepsItsSource) {
    // The destination lies dozens of levels down, so the tree is loaded in full for its id to be
    // found.
    FileManagerFixture f({.lazyLoading = false});
    const std::string longName(200, 'n');
    FileManagerFixture::write(f.data / "run1" / longName, "kept");
    fs::path deep = f.data / "deep";
    // Linux allows paths of 4096 bytes including the terminating zero. Each round adds 101
    // characters until the file's path would have at least 4100. The folder itself is 206
    // characters shorter, between 3894 and 3994, so it can still be created and only the file
    // fails. Each single name stays below the usual limit of 255.
    while ((deep / "run1" / longName).string().size() < 4100) {
        deep /= std::string(100, 'd');
    }
    fs::create_directories(deep);
    f.make();
    f.select({f.data / "run1"});
    f.command("cut_nodes");
    f.command("paste_nodes", {f.idOf(deep)});
    EXPECT_EQ(f.title(), "Paste operation failed!");
    EXPECT_NE(f.message(), "");
    EXPECT_EQ(FileManagerFixture::read(f.data / "run1" / longName), "kept");
}

// A read-only root protects what it holds: nothing is removed from it, renamed in it or written into it.
TEST(FileManagerActionsTest, AReadOnlyRootRefusesEveryChange) {
    FileManagerFixture f({.settingsReadOnly = true});
    FileManagerFixture::write(f.settings / "s.xml", "s");
    FileManagerFixture::write(f.data / "a.csv", "a");
    f.make();
    struct Step {
        const char* name;
        std::vector<fs::path> selected;
        std::vector<std::pair<std::string, std::vector<std::string>>> commands;
        std::string title;
    };
    // The ids are taken here, before the first step runs, and used later. The settings root is the
    // read-only one; the last step shows that a writable root cannot be deleted either. For a cut
    // the failure shows at the paste, hence that title.
    const std::vector<Step> steps = {
        {"delete", {f.settings / "s.xml"}, {{"delete_nodes", {}}}, "Delete operation failed!"},
        {"rename", {f.settings / "s.xml"}, {{"rename_nodes", {"t.xml"}}}, "Rename operation failed!"},
        {"cut", {f.settings / "s.xml"}, {{"cut_nodes", {}}, {"paste_nodes", {f.idOf(f.data)}}},
         "Paste operation failed!"},
        {"paste into", {f.data / "a.csv"}, {{"copy_nodes", {}}, {"paste_nodes", {f.idOf(f.settings)}}},
         "Paste operation failed!"},
        {"new folder", {f.settings}, {{"new_nodes", {}}}, "New folder operation failed!"},
        {"delete the root", {f.data}, {{"delete_nodes", {}}}, "Delete operation failed!"},
    };
    // The steps share one fixture, so each must leave the files exactly as it found them for the
    // next one to mean anything.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        f.clearMessage();
        f.select(step.selected);
        for (const auto& [command, items] : step.commands) {
            f.command(command, items);
        }
        EXPECT_EQ(f.title(), step.title);
        EXPECT_EQ(FileManagerFixture::read(f.settings / "s.xml"), "s");
        EXPECT_EQ(FileManagerFixture::read(f.data / "a.csv"), "a");
        // Still a single entry: neither a pasted file nor a new folder has appeared in the
        // read-only root.
        EXPECT_EQ(std::distance(fs::directory_iterator(f.settings), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists(f.data / "s.xml"));
    }
}

TEST(FileManagerActionsTest, DeletingAReadOnlyEntryWithAWritableOneDeletesTheWritableOneSilently) {
    FileManagerFixture f({.settingsReadOnly = true});
    FileManagerFixture::write(f.settings / "s.xml");
    FileManagerFixture::write(f.data / "a.csv");
    f.make();
    f.select({f.data / "a.csv", f.settings / "s.xml"});
    f.command("delete_nodes");
    EXPECT_FALSE(fs::exists(f.data / "a.csv"));
    EXPECT_TRUE(fs::exists(f.settings / "s.xml"));
    // As long as something could be deleted, the entry left behind is not mentioned. Only when it
    // is selected alone does the user get a message.
    EXPECT_EQ(f.message(), "");
    f.select({f.settings / "s.xml"});
    f.command("delete_nodes");
    EXPECT_EQ(f.message(), "Selected file/folder cannot be deleted.");
}

// Another session renames an entry while this page still shows the old tree: an id the page holds names
// the same entry as before, or nothing, never the entry that took its place in the listing.
TEST(FileManagerActionsTest, AStaleIdNamesItsOwnEntryOrNothing) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "aaa", "a");
    FileManagerFixture::write(f.data / "victim", "v");
    f.make();
    const std::string staleAaa = f.idOf(f.data / "aaa");
    const std::string staleVictim = f.idOf(f.data / "victim");
    // The rename happens behind the manager's back and changes the order from aaa, victim to
    // victim, zzz. If ids were positions, the old id of victim would now name zzz and the old id
    // of aaa would name victim.
    fs::rename(f.data / "aaa", f.data / "zzz");
    f.manager->refreshTree();

    // Sends the old id itself; selecting by path would not test an id the page still holds.
    f.command("select_nodes", {staleVictim});
    f.command("delete_nodes");
    EXPECT_FALSE(fs::exists(f.data / "victim"));
    EXPECT_EQ(FileManagerFixture::read(f.data / "zzz"), "a");

    f.command("select_nodes", {staleAaa});
    f.command("delete_nodes");
    // The renamed entry is not found under its old id, so nothing is selected and zzz survives.
    EXPECT_EQ(f.message(), "No selected file/folder to delete found.");
    EXPECT_EQ(FileManagerFixture::read(f.data / "zzz"), "a");
}

// What the user is told when a command lacks what it acts on: a selection, a folder to paste into.
TEST(FileManagerActionsTest, ACommandWithoutWhatItActsOnSaysWhatIsMissing) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "a.csv", "a");
    f.make();
    struct Case {
        const char* name;
        std::vector<fs::path> selected;
        std::vector<std::pair<std::string, std::vector<std::string>>> commands;
        std::string title;
        std::string text;
    };
    // An empty selection stands for a user who has picked nothing. In the paste case the copied
    // file is still selected, and a file cannot be a destination. The software update is refused
    // even with a selection, and its text ends in a line feed.
    const std::vector<Case> cases = {
        {"delete", {}, {{"delete_nodes", {}}}, "Delete operation failed!", "No selected file/folder to delete found."},
        {"rename", {}, {{"rename_nodes", {"b.csv"}}}, "Rename operation failed!", "Please select a file/folder."},
        {"new folder", {}, {{"new_nodes", {}}}, "New folder operation failed!", "Please select a destination folder."},
        {"paste onto a file", {f.data / "a.csv"}, {{"copy_nodes", {}}, {"paste_nodes", {""}}},
         "Paste operation failed!", "Select a destination folder."},
        {"software update", {f.data / "a.csv"}, {{"swupdate", {}}}, "Velmar Software Update Failed",
         "Velmar software update is not supported from remote Web Server. Ignoring.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.clearMessage();
        // Also replaces the selection left by the case before, which the cases without one depend
        // on.
        f.select(c.selected);
        for (const auto& [command, items] : c.commands) {
            f.command(command, items);
        }
        EXPECT_EQ(f.title(), c.title);
        EXPECT_EQ(f.message(), c.text);
        EXPECT_EQ(FileManagerFixture::read(f.data / "a.csv"), "a");
        EXPECT_EQ(std::distance(fs::directory_iterator(f.data), fs::directory_iterator()), 1);
    }
}

TEST(FileManagerActionsTest, SortColumnsToggleTheirDirectionAndAMalformedSortIsRefused) {
    FileManagerFixture f;
    f.make();
    // Asking for column 3 twice gives descending and then ascending; moving on to column 1 gives
    // ascending.
    f.command("folderview_sort", {"3"});
    EXPECT_EQ(f.manager->sortOrder().direction, "descending");
    f.command("folderview_sort", {"3"});
    EXPECT_EQ(f.manager->sortOrder().direction, "ascending");
    f.command("folderview_sort", {"1"});
    EXPECT_EQ(f.manager->sortOrder().column, 1U);
    EXPECT_EQ(f.manager->sortOrder().direction, "ascending");
    EXPECT_THROW(f.command("folderview_sort", {"1", "2"}), QOAPIException);
    // EXPECT_THROW also accepts derived types, so a conversion error that derives from
    // std::bad_cast passes. A wrong number of items raises the API's own exception instead.
    EXPECT_THROW(f.command("folderview_sort", {"name"}), std::bad_cast);
}

}  // namespace
}  // namespace kelvor
