/*
 * Pins the exact markup the tag writers put on a stream: attributes first, then id and the
 * collected classes when the start tag closes, and the end tag with its line feed when the writer
 * is destroyed. The inner scopes end that lifetime before the text is compared.
 */
#include "ui/HTMLTag.hpp"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <sstream>

namespace kelvor {
namespace {

TEST(HTMLTag, WritesAttributesThenIdAndClassesAndEndTagWithLineFeed) {
    std::ostringstream out;
    {
        HTMLDiv div(out, boost::format("plot%1%") % 3, true);
        div.addClass("x").addAttribute("data-n", boost::format("%1%") % 7).addClass("y");
        div.addAttribute("style", "a:\"b\"");
        div.closeStartTag();
        out << "content";
    }
    EXPECT_EQ(out.str(), "<div data-n=\"7\" style=\"a:\"b\"\" id=\"plot3\" class=\"x y\">content</div>\n");
}

TEST(HTMLTag, NestedElementsWithoutIdOrClasses) {
    std::ostringstream out;
    {
        HTMLUl list(out, boost::format("menu"), true);
        list.closeStartTag();
        {
            HTMLLi item(out, boost::format(""), true);
            item.closeStartTag();
        }
        // Locals are destroyed in reverse order, so this div ends before the list and its end tag
        // lands inside the ul.
        HTMLDiv plain(out, true);
        plain.closeStartTag();
    }
    EXPECT_EQ(out.str(), "<ul id=\"menu\"><li></li>\n<div></div>\n</ul>\n");
}

TEST(HTMLTag, DisabledWriterWritesNothing) {
    std::ostringstream out;
    {
        HTMLTag tag("span", out, "id", false);
        tag.addClass("c").addAttribute("a", "b").addAttribute("f", boost::format("%1%") % 1);
        tag.closeStartTag();
    }
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace kelvor
