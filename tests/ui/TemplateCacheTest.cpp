/*
 * Writes small templates into a temporary folder, reads them through one cache and compares the
 * label that comes back. A stale tree, a shared tree or a remembered failure would each show as a
 * wrong label or a missing exception.
 */
#include "base/TempFolder.hpp"
#include "ui/TemplateCache.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <fstream>

namespace kelvor {
namespace {

namespace xml = boost::property_tree::xml_parser;

void write(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the next read.
    std::ofstream(file) << text;
}

std::string labelOf(TemplateCache& cache, const std::filesystem::path& file) {
    return cache.read(file.string(), xml::trim_whitespace).get<std::string>("div.label");
}

TEST(TemplateCacheTest, AnEditedFileIsReadAsItNowStands) {
    test::TempFolder folder;
    const auto file = folder.path() / "tab.html";
    TemplateCache cache;
    write(file, "<div><label>one</label></div>");
    EXPECT_EQ(labelOf(cache, file), "one");

    // A caller may change its copy: the next read is the file's tree again.
    boost::property_tree::ptree copy = cache.read(file.string(), xml::trim_whitespace);
    copy.put("div.label", "changed");
    EXPECT_EQ(labelOf(cache, file), "one");

    // This text is two characters longer than the first, so the edit shows in the size even if
    // both writes get the same time stamp.
    write(file, "<div><label>three</label></div>");
    EXPECT_EQ(labelOf(cache, file), "three");

    // The same size, written later.
    write(file, "<div><label>THREE</label></div>");
    // Two quick writes can share a time stamp on a coarse file clock, so the time is moved on
    // explicitly.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
    EXPECT_EQ(labelOf(cache, file), "THREE");
}

TEST(TemplateCacheTest, AFileThatCannotBeReadRaisesEveryTime) {
    test::TempFolder folder;
    const auto file = folder.path() / "tab.html";
    TemplateCache cache;
    EXPECT_THROW(labelOf(cache, file), xml::xml_parser_error);
    write(file, "<div><label>broken</div>");
    EXPECT_THROW(labelOf(cache, file), xml::xml_parser_error);
    // The repeat shows that a failed parse leaves nothing behind that a second read could return.
    EXPECT_THROW(labelOf(cache, file), xml::xml_parser_error);
    write(file, "<div><label>mended</label></div>");
    EXPECT_EQ(labelOf(cache, file), "mended");
}

}  // namespace
}  // namespace kelvor
