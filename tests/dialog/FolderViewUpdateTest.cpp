// A folder of many files: a change sends the rows that changed, and the page that applies them shows what a
// whole listing would.
#include "FileManagerTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using test::FileManagerFixture;

struct ViewFragment {
    std::string target;
    std::string type;
    std::string content;
};

std::vector<ViewFragment> fragmentsOf(const std::string& answer) {
    std::vector<ViewFragment> fragments;
    for (std::size_t at = answer.find("<data childid=\""); at != std::string::npos;
         at = answer.find("<data childid=\"", at)) {
        ViewFragment fragment;
        const std::size_t targetStart = at + 15;
        const std::size_t targetEnd = answer.find('"', targetStart);
        const std::size_t typeStart = answer.find("type=\"", targetEnd) + 6;
        const std::size_t typeEnd = answer.find('"', typeStart);
        const std::size_t contentStart = answer.find('>', typeEnd) + 1;
        const std::size_t contentEnd = answer.find("</data>", contentStart);
        fragments.push_back({answer.substr(targetStart, targetEnd - targetStart),
                             answer.substr(typeStart, typeEnd - typeStart),
                             answer.substr(contentStart, contentEnd - contentStart)});
        at = contentEnd;
    }
    return fragments;
}

// A row as the page holds it: its id and its markup.
using PageRow = std::pair<std::string, std::string>;

std::vector<PageRow> rowsIn(const std::string& content) {
    std::vector<PageRow> rows;
    for (std::size_t at = content.find("<tr id=\""); at != std::string::npos; at = content.find("<tr id=\"", at)) {
        const std::size_t end = content.find("</tr>", at) + 5;
        const std::size_t idEnd = content.find('"', at + 8);
        rows.emplace_back(content.substr(at + 8, idEnd - at - 8), content.substr(at, end - at));
        at = end;
    }
    return rows;
}

// The folder view's rows as the page shows them after it applied the fragments, as qoclient.js does.
class PageFolderView {
public:
    // Applies the answer's fragments; returns the number of rows they carried.
    std::size_t apply(const std::string& answer) {
        std::size_t carried = 0;
        for (const ViewFragment& fragment : fragmentsOf(answer)) {
            const std::vector<PageRow> rows = rowsIn(fragment.content);
            carried += rows.size();
            const auto named = std::find_if(shown.begin(), shown.end(),
                                            [&](const PageRow& row) { return row.first == fragment.target; });
            if (fragment.target == "fmfolderviewbody" && fragment.type == "replace") {
                shown = rows;
            } else if (fragment.target == "fmfolderviewbody" && fragment.type == "append") {
                shown.insert(shown.end(), rows.begin(), rows.end());
            } else if (named == shown.end()) {
                continue;
            } else if (fragment.type == "remove") {
                shown.erase(named);
            } else if (fragment.type == "replace") {
                *named = rows.at(0);
            } else if (fragment.type == "before") {
                shown.insert(named, rows.begin(), rows.end());
            }
        }
        return carried;
    }

    std::vector<PageRow> shown;
};

std::string numberedName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d.csv", index);
    return name;
}

TEST(FolderViewUpdateTest, AChangeInALargeFolderSendsOnlyItsRowsAndThePageShowsTheWholeListing) {
    constexpr int files = 3000;
    FileManagerFixture f;
    const fs::path many = f.data / "many";
    for (int i = 0; i < files; ++i) {
        FileManagerFixture::write(many / numberedName(i));
    }
    f.make();
    f.select({many});
    PageFolderView page;
    EXPECT_EQ(page.apply(f.render()), static_cast<std::size_t>(files)) << "a folder chosen is listed whole";

    // A new file, a deleted one, one that grew and one that was renamed.
    FileManagerFixture::write(many / "added.csv");
    fs::remove(many / numberedName(100));
    FileManagerFixture::write(many / numberedName(200), "grown to more bytes");
    fs::rename(many / numberedName(300), many / "renamed.csv");
    f.manager->refreshTree();
    const std::string update = f.render();
    EXPECT_EQ(update.find("childid=\"fmfolderviewbody\" type=\"replace\""), std::string::npos);
    EXPECT_LE(page.apply(update), 3U) << "the new, the grown and the renamed row";
    EXPECT_EQ(update.find(">" + numberedName(500) + "<"), std::string::npos) << "an unchanged row stays where it is";

    // Sorted by name, then by size: rows move, and the page still ends up with the listing.
    for (const char* column : {"0", "1"}) {
        f.command("folderview_sort", {column});
        page.apply(f.render());
        FileManagerFixture::write(many / numberedName(400), std::string(50, 'x'));
        fs::remove(many / numberedName(401));
        f.manager->refreshTree();
        page.apply(f.render());
        PageFolderView fresh;
        f.manager->markChanged();
        fresh.apply(f.render());
        SCOPED_TRACE(column);
        ASSERT_EQ(fresh.shown.size(), static_cast<std::size_t>(files) - 1);
        EXPECT_TRUE(page.shown == fresh.shown) << "the page shows what a whole listing shows";
        FileManagerFixture::write(many / numberedName(401));
    }

    f.manager->refreshTree();
    page.apply(f.render());

    // A file beside the folder: the tree does not show files, the view lists another folder, nothing of
    // either goes out.
    FileManagerFixture::write(f.data / "beside.csv");
    f.manager->refreshTree();
    const std::string quiet = f.render();
    EXPECT_EQ(quiet.find("fmfolderviewbody"), std::string::npos) << quiet.substr(0, 400);
    EXPECT_EQ(quiet.find("fmjstree"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
