/*
 * Checks that a resource folder opens the files inside it and refuses request paths that lead out,
 * whether through dot segments or through links. SetUp builds a small tree on disk, and each test
 * makes its own resource_folder from a path in the temporary folder. The main test runs a table of
 * request paths and compares what it reads with what SetUp wrote.
 */
#include "http/ResourceFolder.hpp"

#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kelvor::http::server {
namespace {

// A resource folder "res" beside a secret file, with links that stay inside it and links that lead out.
class ResourceFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        root = folder.path() / "res";
        fs::create_directories(root / "css" / "deep");
        std::ofstream(root / "css" / "a.css") << "a";
        std::ofstream(root / "css" / "deep" / "b.css") << "bb";
        std::ofstream(folder.path() / "secret.txt") << "secret";
        fs::create_symlink("a.css", root / "css" / "same.css");
        // The target is resolved from the directory holding the link, so this leads back to css
        // itself and /css/again/deep/b.css ends at css/deep/b.css.
        fs::create_symlink("../css", root / "css" / "again");
        fs::create_symlink("../../secret.txt", root / "css" / "out.txt");
        fs::create_symlink(folder.path() / "secret.txt", root / "absolute-out.txt");
        // Its target lies inside the folder, yet the table expects a refusal: an absolute link is
        // refused wherever it leads.
        fs::create_symlink(root / "css" / "a.css", root / "absolute-in.css");
        fs::create_symlink("..", root / "up");
        // The folder itself is reached through a link: its resolved path is what counts.
        fs::create_directory_symlink(root, folder.path() / "link-to-res");
    }

    test::TempFolder folder;
    std::filesystem::path root;
};

TEST_F(ResourceFolderTest, OpensFilesInsideAndNothingThatLeadsOut) {
    const resource_folder resources((folder.path() / "link-to-res").string());
    struct path_case {
        const char* path;
        const char* contents;  // nullptr: refused
    };
    // Dot segments are judged by where they end: /css/deep/../a.css stays inside and opens, while
    // /css/../../secret.txt climbs from css past res. Directories are refused like missing files.
    const path_case cases[] = {
        {"/css/a.css", "a"},
        {"/css/deep/b.css", "bb"},
        {"//css//a.css", "a"},
        {"/css/./a.css", "a"},
        {"/css/same.css", "a"},
        {"/css/again/deep/b.css", "bb"},
        {"/css/deep/../a.css", "a"},
        {"/css/out.txt", nullptr},
        {"/absolute-out.txt", nullptr},
        {"/absolute-in.css", nullptr},
        {"/up/secret.txt", nullptr},
        {"/../secret.txt", nullptr},
        {"/css/../../secret.txt", nullptr},
        {"/css", nullptr},
        {"/", nullptr},
        {"/missing.css", nullptr},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = resources.open(c.path);
        if (c.contents == nullptr) {
            EXPECT_FALSE(file);
            // A refused path has no file to read, and the ASSERT_TRUE below would end the whole
            // test.
            continue;
        }
        ASSERT_TRUE(file);
        std::string text;
        ASSERT_TRUE(file->read_all(text));
        EXPECT_EQ(text, c.contents);
        EXPECT_EQ(file->size(), text.size());
    }
}

TEST_F(ResourceFolderTest, AFolderThatDoesNotExistServesNothing) {
    const resource_folder resources((folder.path() / "none").string());
    EXPECT_FALSE(resources.open("/css/a.css"));
}

}  // namespace
}  // namespace kelvor::http::server
