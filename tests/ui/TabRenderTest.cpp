/*
 * Tests how a page layout of one column and one row turns tabs into markup, and how little is sent
 * after a change. Tabs are added to the row, and rendering the column gives either a replace
 * fragment with the whole markup or a small attribute fragment, then nothing until something
 * changes again. The page selection of a tab is a local value, which takes effect on a session
 * pass and decides which page contents are active.
 */
#include "PageLayoutFixture.hpp"
#include "client/QOAPIException.hpp"
#include "model/HTMLPathSubscription.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using test::PageLayoutTest;

// The end of the tab bar of row c0p0: the hidden drop place and the row controls.
const std::string kRowControlsOfC0p0 =
    "<li id=\"c0p0tf\" class=\"tabbtn tabaddtab tab-placeholder\" style=\"display:none\" "
    "data-eventhandler=\"c0p0\"><label></label></li>\n"
    "<li id=\"c0p0fr\" class=\"tabbtn rowctrl\" data-eventhandler=\"c0\" data-qoparent=\"c0p0\">\n"
    "<label class=\"tabaddrow\">Add Row</label>\n"
    "<div class=\"tabrowclose close\"></div>\n"
    "</li>\n"
    "</ul>\n";

// The All button leads the list of labels, but its content block follows those of the four units.
// The selection goes out as a separate int fragment after the markup, where 0 stands for All.
TEST_F(PageLayoutTest, FourUnitTabGivesNumberedPagesAndTheAllButtonInsideItsRow) {
    row->addTab("unit.html", 0);
    EXPECT_EQ(
        render(*column),
        "<data childid=\"c0\" type=\"replace\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
        "<div id=\"c0\" class=\"column\"><div id=\"c0p0\" class=\"container\"><ul id=\"c0p0tw\" "
        "class=\"tab\">\n"
        "<li id=\"c0p0t1\" class=\"tabbtn tabselect selected\" data-eventhandler=\"c0p0\"><label "
        "for=\"c0p0t1f\" class=\"unit-tab\">Units</label><div class=\"tabclose close\"></div></li>\n" +
            kRowControlsOfC0p0 +
            "<div style=\"height:300px;\" id=\"c0p0pf\" class=\"row\"><div id=\"c0p0t1f\" class=\"pageframe "
            "tab-content show\"><div id=\"c0p0t1fp\" class=\"page\"><div "
            "data-qopath=\"/local/c0p0t1/pagetabsel\" "
            "id=\"c0p0t1pagetab\" class=\"sidetabs plot_tabs\"><ul>\n"
            "<li class=\"tabbtn\"><label for=\"c0p0t1pcomc\">All</label></li>\n"
            "<li class=\"tabbtn\"><label for=\"c0p0t1p1c\">1</label></li>\n"
            "<li class=\"tabbtn\"><label for=\"c0p0t1p2c\">2</label></li>\n"
            "<li class=\"tabbtn\"><label for=\"c0p0t1p3c\">3</label></li>\n"
            "<li class=\"tabbtn\"><label for=\"c0p0t1p4c\">4</label></li>\n"
            "</ul>\n"
            "<div id=\"c0p0t1p1c\">\n<div id=\"c0p0t1p1cf\">unit 1</div></div>\n"
            "<div id=\"c0p0t1p2c\">\n<div id=\"c0p0t1p2cf\">unit 2</div></div>\n"
            "<div id=\"c0p0t1p3c\">\n<div id=\"c0p0t1p3cf\">unit 3</div></div>\n"
            "<div id=\"c0p0t1p4c\">\n<div id=\"c0p0t1p4cf\">unit 4</div></div>\n"
            "<div id=\"c0p0t1pcomc\">\n<div id=\"c0p0t1pcomcf\">all</div></div>\n"
            "</div>\n"
            "</div>\n"
            "</div>\n"
            "</div>\n"
            "<div data-eventhandler=\"c0p0\" class=\"separator-evt\"></div>\n"
            "</div>\n"
            "</div>\n"
            "</html>\n"
            "</data>\n"
            "<data childid=\"c0p0t1pagetab\" type=\"int\">0</data>\n");
}

TEST_F(PageLayoutTest, TabBarListsButtonsInTabOrderAndMarksOnlyTheShownTab) {
    row->addTab("single.html", 0);
    // Position 0 inserts at the front, so the tab added last comes first in the bar. Ids follow
    // the order of creation instead: c0p0t2 stands before c0p0t1, and the newer tab is the one
    // shown.
    row->addTab("tall.html", 0);
    std::ostringstream bar;
    row->renderTabBar(bar);
    EXPECT_EQ(
        bar.str(),
        "<ul id=\"c0p0tw\" class=\"tab\">\n"
        "<li id=\"c0p0t2\" class=\"tabbtn tabselect selected\" data-eventhandler=\"c0p0\"><label "
        "for=\"c0p0t2f\" class=\"tall-tab\">Tall</label><div class=\"tabclose close\"></div></li>\n"
        "<li id=\"c0p0t1\" class=\"tabbtn tabselect\" data-eventhandler=\"c0p0\"><label for=\"c0p0t1f\" "
        "class=\"single-tab\">Single</label><div class=\"tabclose close\"></div></li>\n" +
            kRowControlsOfC0p0);
}

TEST_F(PageLayoutTest, ResizedRowSendsOnlyItsHeightAsOneAttributeFragment) {
    row->addTab("single.html", 0);
    // The first render sends the full markup and clears the pending changes; without it the new
    // height would go out inside that markup, not as an attribute.
    render(*column);
    row->setHeight(420);
    EXPECT_EQ(render(*column),
              "<data childid=\"c0p0pf\" type=\"attribute\">{\"style\": \"height:420px;\"}</data>\n");
    // A second render without a change must be empty, which shows that the height change was used
    // up.
    EXPECT_EQ(render(*column), "");
}

TEST_F(PageLayoutTest, RowInsideAnEnclosingFragmentWritesItsWholeMarkup) {
    row->addTab("single.html", 0);
    render(*column);
    column->markChanged();
    // On its own, a row without fullRender would send at most an attribute. Here the column is
    // being replaced, so the row's element is written anew and needs its complete markup.
    row->fullRender = false;
    const std::string text = render(*column);
    EXPECT_NE(text.find("<div id=\"c0p0\" class=\"container\">"), std::string::npos);
    EXPECT_EQ(text.find("type=\"attribute\""), std::string::npos);
}

TEST_F(PageLayoutTest, SelectedPageDecidesWhichContentRendersAndIsRangeChecked) {
    const auto units = row->addTab("unit.html", 0);
    const auto& pages = units->getPages();
    // Four units plus the All page, which sits at position 0 of the list.
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages.front()->getId(), "c0p0t1pcom");
    EXPECT_EQ(pages[2]->getVariables().at("alias"), "2");
    // Position, alias and index differ: the page at position 2 is labelled 2 but has index 1,
    // because index counts the units from zero and leaves out All.
    EXPECT_EQ(pages[2]->index, 1u);

    auto& local = session.subscription;
    // The selection is a position in the page list, so 2 means unit 2, whose content is
    // c0p0t1p2cf.
    local.set(units->pageTabSelPath(), int64_t{2});
    session.pass();
    EXPECT_FALSE(session.ids.get("c0p0t1p2cf")->isInactive());
    EXPECT_TRUE(session.ids.get("c0p0t1pcomcf")->isInactive());
    EXPECT_TRUE(session.ids.get("c0p0t1p1cf")->isInactive());

    // Valid selections run from 0 to 4; 5 is the first value past the end and -1 lies below the
    // start.
    for (int64_t selected : {int64_t{5}, int64_t{-1}}) {
        SCOPED_TRACE(selected);
        local.set(units->pageTabSelPath(), selected);
        session.pass();
        // The pass above does not let the error out, so the handler is called directly to see it
        // thrown.
        EXPECT_THROW(units->onPageTabSel(units->pageTabSelPath()), QOAPIException);
        EXPECT_THROW(units->show(true), QOAPIException);
        // After a bad selection no page stays active, not even the one shown before.
        for (const auto& page : pages) {
            EXPECT_TRUE(session.ids.get(page->getContentId())->isInactive()) << page->getId();
        }
    }
}

TEST_F(PageLayoutTest, TabWithoutFeatureHasOnePageAndNoSideTabs) {
    const auto single = row->addTab("single.html", 0);
    ASSERT_EQ(single->getPages().size(), 1u);
    EXPECT_EQ(single->getPages().front()->getId(), "c0p0t1p1");
    // The count is 0 although the list holds one page, so getPageCount() cannot serve as the size
    // of getPages().
    EXPECT_EQ(single->getPageCount(), 0u);
    EXPECT_EQ(render(*column).find("sidetabs"), std::string::npos);
}

TEST_F(PageLayoutTest, MinimumSizesFollowTheRuleAndTheSelectedPage) {
    // The template has to be written before addTab loads it by name. Its name has no configured
    // rule, so the expected 700 and 0 are the fallback sizes.
    session.resources.writeTemplate("norule.html", R"(<div id="$tab$" data-qoconfig="page-content">x</div>)");
    const auto noRule = row->addTab("norule.html", 0);
    EXPECT_EQ(noRule->getMinWidth(), 700);
    EXPECT_EQ(noRule->getMinHeight(), 0);
    const auto single = row->addTab("single.html", 0);
    EXPECT_EQ(single->getMinHeight(), 200);
}

}  // namespace
}  // namespace kelvor
