/*
 * Drives a column of rows that hold tabs through commands like those a browser sends, and checks
 * tab order, selection, heights, ids and the rendered fragments. A command goes to the action
 * method of the row or column it names. Loading a saved layout makes the rows at once but queues
 * one delayed command per tab, so the tabs appear when the session's queue runs. Rows and tabs
 * draw their numbers from one session counter, so the literal ids depend on the order in which a
 * test adds things.
 */
#include "PageLayoutFixture.hpp"
#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "ui/LayoutChrome.hpp"
#include "ui/TabLoadDelayedCommand.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>
#include <typeinfo>

namespace kelvor {
namespace {

using test::command;
using test::PageLayoutTest;
using Strings = std::vector<std::string>;

TEST_F(PageLayoutTest, TabAddPutsTheButtonAtItsPositionAndShowsTheNewTab) {
    // Positions past the end append: 7 and -1 both put the new tab after t1 and t2.
    struct Case {
        std::string position;
        Strings order;
    };
    // The row holds c0p0t1 and c0p0t2 when the third tab is added.
    const std::vector<Case> cases = {
        {"0", {"t3", "t1", "t2"}},
        {"1", {"t1", "t3", "t2"}},
        {"7", {"t1", "t2", "t3"}},
        {"-1", {"t1", "t2", "t3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const auto r = column->addRow();
        // A braced list is evaluated from left to right, so t1 is made before t2. The names stand
        // for ids that differ in every pass, since a new row is added for each case.
        const std::map<std::string, std::shared_ptr<HTMLTab>> tabs = {{"t1", r->addTab("single.html", 0)},
                                                                      {"t2", r->addTab("single.html", 1)}};
        auto add = command(r->getId(), "tabadd", {"single.html", c.position});
        r->action(add);
        std::shared_ptr<HTMLTab> added;
        for (const auto& child : r->getChildren()) {
            if (child != tabs.at("t1") && child != tabs.at("t2")) {
                added = std::dynamic_pointer_cast<HTMLTab>(child);
            }
        }
        ASSERT_NE(added, nullptr);
        Strings expected;
        for (const auto& name : c.order) {
            expected.push_back(name == "t3" ? added->getId() : tabs.at(name)->getId());
        }
        EXPECT_EQ(tabOrder(*r), expected);
        EXPECT_TRUE(added->isShown());
        EXPECT_FALSE(tabs.at("t1")->isShown());
        EXPECT_FALSE(tabs.at("t2")->isShown());
    }
}

TEST_F(PageLayoutTest, AddingTabsGrowsTheRowButNeverShrinksIt) {
    // The tall tab's row takes what the 600 px window leaves for it, short of the tab's 500.
    const int32_t window = 600 - detail::LayoutChrome::kPageHeight - detail::LayoutChrome::kRowHeight;
    row->addTab("single.html", 0);
    EXPECT_EQ(row->height, 200);
    row->addTab("tall.html", 1);
    EXPECT_EQ(row->height, window);
    row->addTab("single.html", 2);
    EXPECT_EQ(row->height, window);

    // The row stands below 500, so 400 less would fall under 100. The result is raised to the 500
    // that tall.html needs, even though that is more than the window leaves.
    auto shrink = command(row->getId(), "rowresize", {"-400"});
    row->action(shrink);
    EXPECT_EQ(row->height, 500);
    auto grow = command(row->getId(), "rowresize", {"+20"});
    row->action(grow);
    EXPECT_EQ(row->height, 520);
    // 520 plus 2147483647 does not fit into int32_t; the sum has to stop at the maximum instead of
    // wrapping to a negative height.
    auto huge = command(row->getId(), "rowresize", {"2147483647"});
    row->action(huge);
    EXPECT_EQ(row->height, std::numeric_limits<int32_t>::max());
}

// A window of another height gives each row its share of what the page leaves for the rows; a row never
// gets less than its tabs need.
TEST_F(PageLayoutTest, RowsShareTheWindowHeightInTheirProportions) {
    using detail::LayoutChrome;
    struct Case {
        const char* name;
        int32_t windowHeight;
        int32_t first;
        int32_t second;
        int32_t expectedFirst;
        int32_t expectedSecond;
    };
    // Height taken by the page and two row frames; what a window has beyond it is shared out
    // between the rows.
    const int32_t rows = 2 * LayoutChrome::kRowHeight + LayoutChrome::kPageHeight;
    // In the third case 450 px are left for heights of 200 and 700: the shares are 100 and 350,
    // and the first is raised to its tabs' 200. The second does not pay for that, so together they
    // need 550. In the last case the window leaves nothing to share.
    const std::vector<Case> cases = {
        {"equal rows halve the rest", 1080, 330, 330, (1080 - rows) / 2, (1080 - rows) / 2},
        {"proportions stay", rows + 900, 300, 600, 300, 600},
        {"a row stays at its tabs' minimum", rows + 450, 200, 700, 200, 350},
        {"a window too small for the page keeps the heights", 100, 250, 260, 250, 260},
    };
    row->addTab("single.html", 0);
    const auto second = column->addRow();
    second->addTab("single.html", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row->setHeight(c.first);
        second->setHeight(c.second);
        column->resize(1000, c.windowHeight);
        EXPECT_EQ(row->height, c.expectedFirst);
        EXPECT_EQ(second->height, c.expectedSecond);
        // Back to a size no case has, so that the next resize is one.
        column->resize(1000, 1);
    }
}

// A tab that makes its row taller takes the room from the other rows, each down to its minimum, then gives
// back what they cannot, down to the smallest row, so that the rows stay within the window.
TEST_F(PageLayoutTest, ARowThatGrowsTakesItsRoomFromTheOtherRows) {
    using detail::LayoutChrome;
    const int32_t chrome = LayoutChrome::kPageHeight + 3 * LayoutChrome::kRowHeight;
    struct Case {
        const char* name;
        int32_t windowHeight;
        std::vector<int32_t> expected;
    };
    // The first row wants 500 and the others have 250 but need 200, 1000 in all. With 900 the
    // others give 50 each. With 800 they still have just 100 to give, so the grown row drops from
    // 500 to 400. With 500 it would have to drop to 100 and stops at 250, leaving a total of 650.
    const std::vector<Case> cases = {
        {"room enough: the others stay", chrome + 1000, {500, 250, 250}},
        {"the rows below give up what is beyond the window", chrome + 900, {500, 200, 200}},
        {"the grown row gives up what the others cannot", chrome + 800, {400, 200, 200}},
        {"no row below the smallest row, though the window is too small", chrome + 500, {250, 200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = std::make_shared<detail::HTMLColumn>("w" + std::to_string(c.windowHeight), "column",
                                                                 "mainframe", session.context);
        window->registerId();
        // The window size has to be known before the rows exist, since the growth below is
        // measured against it.
        window->resize(1000, c.windowHeight);
        std::vector<std::shared_ptr<detail::HTMLRow>> rows;
        for (int k = 0; k < 3; ++k) {
            rows.push_back(window->addRow());
            rows.back()->addTab("single.html", 0);
            rows.back()->setHeight(250);
        }
        // Adding the tab is what triggers the sharing; the heights are read straight afterwards
        // without another resize.
        rows[0]->addTab("tall.html", 1);
        std::vector<int32_t> heights;
        for (const auto& r : rows) {
            heights.push_back(r->height);
        }
        EXPECT_EQ(heights, c.expected);
    }
}

// A layout whose rows have no height of their own (the factory layout) gives them equal shares of what the
// rows with a height leave; rows with a height keep it.
TEST_F(PageLayoutTest, RowsLoadedWithoutAHeightShareTheWindow) {
    using detail::LayoutChrome;
    // Builds a saved layout. A row_height of 0 stands for a row without a height of its own, and
    // the empty tabs branch leaves the rows without tabs.
    const auto layout = [](const std::vector<int32_t>& heights) {
        boost::property_tree::ptree branch;
        auto& rows = branch.add_child("rows", {});
        for (const int32_t rowHeight : heights) {
            auto& saved = rows.add_child("row", {});
            saved.put("row_height", rowHeight);
            saved.add_child("tabs", {});
        }
        return branch;
    };
    column->resize(1000, 1080);
    const auto heights = [&] {
        std::vector<int32_t> found;
        for (const auto& r : column->getChildren()) {
            found.push_back(r->height);
        }
        // Sorted so that the checks do not depend on the order of the children; the expected lists
        // are therefore ascending, as 250, 280, 300 for rows saved as 250, 300, 280.
        std::sort(found.begin(), found.end());
        return found;
    };
    const int32_t rest = 1080 - LayoutChrome::kPageHeight - 3 * LayoutChrome::kRowHeight;
    column->load(layout({0, 0, 0}), 5);
    EXPECT_EQ(heights(), (std::vector<int32_t>{rest / 3, rest / 3, rest / 3}));
    // One row keeps 300, so the two without a height halve rest - 300. Loading also replaces the
    // rows of the load before it, or more than three heights would be found.
    column->load(layout({0, 300, 0}), 5);
    EXPECT_EQ(heights(), (std::vector<int32_t>{(rest - 300) / 2, (rest - 300) / 2, 300}));
    column->load(layout({250, 300, 280}), 5);
    EXPECT_EQ(heights(), (std::vector<int32_t>{250, 280, 300}));
}

TEST_F(PageLayoutTest, ClosingTabsKeepsOrMovesTheSelection) {
    row->addTab("single.html", 0);  // c0p0t1
    row->addTab("single.html", 1);  // c0p0t2
    row->addTab("single.html", 2);  // c0p0t3, shown
    auto closeHidden = command(row->getId(), "tabclose", {"c0p0t2"});
    row->action(closeHidden);
    EXPECT_TRUE(tab("c0p0t3")->isShown());
    EXPECT_FALSE(session.ids.contains("c0p0t2"));

    // Closing the shown tab must hand the selection to one that remains, here the only one left.
    auto closeShown = command(row->getId(), "tabclose", {"c0p0t3"});
    row->action(closeShown);
    EXPECT_TRUE(tab("c0p0t1")->isShown());
    EXPECT_EQ(tabOrder(*row), Strings{"c0p0t1"});

    // Rendering takes the pending changes, so the empty result after the unknown id proves that
    // the command changed nothing the page would have to be sent.
    render(*column);
    auto closeUnknown = command(row->getId(), "tabclose", {"c0p0t9"});
    row->action(closeUnknown);
    EXPECT_EQ(tabOrder(*row), Strings{"c0p0t1"});
    EXPECT_EQ(render(*column), "");

    // The row outlives its last tab: it stays with no children and a height of 0.
    auto closeLast = command(row->getId(), "tabclose", {"c0p0t1"});
    row->action(closeLast);
    EXPECT_EQ(row->height, 0);
    EXPECT_TRUE(row->getChildren().empty());
}

TEST_F(PageLayoutTest, SelectAndSortChangeOnlyServerState) {
    row->addTab("single.html", 0);
    row->addTab("single.html", 1);
    // Takes the fragments that adding the tabs left pending; otherwise the render after the two
    // commands could not be empty.
    render(*column);
    auto select = command(row->getId(), "tabselect", {"c0p0t1"});
    row->action(select);
    // The sort carries the whole new order. t1 was selected just before and must stay shown
    // although it moves to second place.
    auto sort = command(row->getId(), "tabsort", {"c0p0t2", "c0p0t1"});
    row->action(sort);
    EXPECT_EQ(render(*column), "");
    EXPECT_TRUE(tab("c0p0t1")->isShown());
    EXPECT_FALSE(tab("c0p0t2")->isShown());
    EXPECT_EQ(tabOrder(*row), (Strings{"c0p0t2", "c0p0t1"}));
}

// Passes when the call throws Error or a type derived from it, so an expected std::bad_cast would
// also accept boost::bad_lexical_cast. The message is compared for QOException types, and there
// only when one was given; the texts of standard exceptions vary between libraries.
template <class Error>
void expectRefused(const std::function<void()>& call, const std::string& message = {}) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        if constexpr (std::is_base_of_v<QOException, Error>) {
            if (!message.empty()) {
                EXPECT_EQ(std::string(error.what()), message);
            }
        }
    } catch (const std::exception& other) {
        ADD_FAILURE() << "other error: " << typeid(other).name() << " " << other.what();
    }
}

TEST_F(PageLayoutTest, MalformedCommandsFailBeforeAnythingChanges) {
    row->addTab("single.html", 0);
    const Strings orderBefore = tabOrder(*row);
    const std::size_t rowsBefore = column->getChildren().size();
    struct Case {
        std::string target;
        std::string format;
        Strings data;
        std::function<void(const std::function<void()>&)> expect;
    };
    auto range = [](const std::function<void()>& call) { expectRefused<std::out_of_range>(call); };
    auto conversion = [](const std::function<void()>& call) { expectRefused<boost::bad_lexical_cast>(call); };
    auto message = [](const char* text) {
        return [text](const std::function<void()>& call) { expectRefused<QOAPIException>(call, text); };
    };
    auto badName = [](const std::function<void()>& call) { expectRefused<QOException>(call); };
    const std::string r = row->getId();
    // Too few entries can end in std::out_of_range, and a position that is not a number fails its
    // conversion. Template names with a path in them are refused. tabmoveandsort needs four
    // entries: source row, target row, tab id and position. tabload needs the delayed command
    // object with its settings, so a text command of that name ends in std::bad_cast.
    const std::vector<Case> cases = {
        {r, "tabselect", {}, range},
        {r, "tabselect", {""}, message("Tab id has to be specified in data.")},
        {r, "tabclose", {""}, message("Tab id has to be specified in data.")},
        {r, "tabadd", {}, message("Tab id and position have to be specified in data.")},
        {r, "tabadd", {"single.html"}, range},
        {r, "tabadd", {"single.html", "first"}, conversion},
        {r, "tabadd", {"../doRuzoConfig.xml", "0"}, badName},
        {r, "tabadd", {"templates/single.html", "0"}, badName},
        {r, "tabadd", {"", "0"}, badName},
        {r, "tabsort", {}, message("Sorted tab ids has to be specified in data.")},
        {r, "rowresize", {}, message("Row height has to be specified in data.")},
        {r, "rowresize", {"tall"}, conversion},
        {r, "tabload", {}, [](const std::function<void()>& call) { expectRefused<std::bad_cast>(call); }},
        {"c0", "rowclose", {}, range},
        {"c0", "rowclose", {""}, message("Row id has to be specified in data.")},
        {"c0", "rowadd", {""}, range},
        {"c0", "rowadd", {"", "one"}, conversion},
        {"c0", "rowadd", {"../x.html", "0"}, badName},
        {"c0", "tabmoveandsort", {r, r, "c0p0t1"}, range},
        {"c0", "tabmoveandsort", {r, r, "c0p0t1", ""}, message("Row id has to be specified in data.")},
        {"c0", "tabmoveandsort", {r, r, "c0p0t1", "x"}, conversion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " with " + std::to_string(c.data.size()) + " entries");
        auto cmd = command(c.target, c.format, c.data);
        c.expect([&] { session.ids.get(c.target)->action(cmd); });
        // All cases share one row, so a change by one of them would also spoil those that follow.
        EXPECT_EQ(tabOrder(*row), orderBefore);
        EXPECT_EQ(column->getChildren().size(), rowsBefore);
    }
}

TEST_F(PageLayoutTest, ColumnKeepsAtLeastOneRow) {
    auto add = command("c0", "rowadd", {"single.html", "0"});
    column->action(add);
    ASSERT_EQ(column->getChildren().size(), 2u);
    // The newer row stands last among the children. The shared pointer keeps it alive, so its id
    // can still be read after it is closed.
    const auto added = std::dynamic_pointer_cast<detail::HTMLRow>(*column->getChildren().rbegin());
    EXPECT_EQ(added->getTabOrder().size(), 1u);

    // Closing the second of the two rows would leave none, and the column then makes an empty one
    // with a new id.
    for (const auto& rowId : {row->getId(), added->getId()}) {
        auto close = command("c0", "rowclose", {rowId});
        column->action(close);
    }
    ASSERT_EQ(column->getChildren().size(), 1u);
    const auto& fresh = *column->getChildren().begin();
    EXPECT_NE(fresh->getId(), added->getId());
    EXPECT_TRUE(fresh->getChildren().empty());
}

// The column is sent as one replace fragment: a row added or closed must not leave the other rows out of it.
TEST_F(PageLayoutTest, RowAddAndRowCloseSendTheWholeColumn) {
    row->addTab("single.html", 0);  // c0p0t1
    std::string added;
    const std::vector<std::function<void()>> steps = {
        [&] {
            auto add = command("c0", "rowadd", {"", "0"});
            column->action(add);
            added = (*column->getChildren().rbegin())->getId();
        },
        [&] {
            auto close = command("c0", "rowclose", {added});
            column->action(close);
        },
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k == 0 ? "rowadd" : "rowclose");
        // Empties what is pending, so that the fragment read after the step comes from that step
        // alone.
        render(*column);
        steps[k]();
        const std::string sent = render(*column);
        EXPECT_EQ(sent.rfind("<data childid=\"c0\" type=\"replace\">", 0), 0u) << sent;
        EXPECT_NE(sent.find("<li id=\"c0p0t1\""), std::string::npos) << sent;
        EXPECT_NE(sent.find(">one</div>"), std::string::npos) << sent;
        // The new row must be in the fragment after rowadd and gone after rowclose. The quotes
        // around the id keep longer ids that start the same way from matching.
        EXPECT_EQ(sent.find("id=\"" + added + "\"") != std::string::npos, k == 0) << sent;
    }
}

TEST_F(PageLayoutTest, TabMovesBetweenRowsAndWithinOne) {
    row->addTab("single.html", 0);        // c0p0t1
    row->addTab("single.html", 1);        // c0p0t2
    row->addTab("single.html", 2);        // c0p0t3
    const auto other = column->addRow();  // c0p4
    other->addTab("tall.html", 0);        // c0p4t5
    const std::string source = row->getId();
    const std::string target = other->getId();

    // Source and target are the same row here, so the tab must be neither lost nor counted twice.
    auto within = command("c0", "tabmoveandsort", {source, source, "c0p0t3", "0"});
    column->action(within);
    EXPECT_EQ(tabOrder(*row), (Strings{"c0p0t3", "c0p0t1", "c0p0t2"}));
    EXPECT_EQ(row->getChildren().size(), 3u);

    // Kept to show that the move passes on the same object: it keeps the id c0p0t1, which still
    // names the old row, while its parent id changes.
    const auto moving = tab("c0p0t1");
    auto across = command("c0", "tabmoveandsort", {source, target, "c0p0t1", "1"});
    column->action(across);
    EXPECT_EQ(tabOrder(*row), (Strings{"c0p0t3", "c0p0t2"}));
    EXPECT_EQ(tabOrder(*other), (Strings{"c0p4t5", "c0p0t1"}));
    EXPECT_EQ(session.ids.get("c0p0t1"), moving);
    EXPECT_EQ(moving->getParentId(), target);
    EXPECT_TRUE(moving->isShown());
    EXPECT_EQ(moving->height, other->height);

    // Neither an unknown row nor an unknown tab takes a tab away from where it is.
    for (const Strings& data :
         {Strings{source, "c0p77", "c0p0t2", "0"}, Strings{source, target, "c0p4t5", "0"}}) {
        SCOPED_TRACE(data[1] + " " + data[2]);
        // c0p77 names no row, and c0p4t5 exists but is not in the row given as source. Both
        // commands return without an exception and must leave the two rows as they are.
        auto malformed = command("c0", "tabmoveandsort", data);
        column->action(malformed);
        EXPECT_EQ(tabOrder(*row), (Strings{"c0p0t3", "c0p0t2"}));
        EXPECT_EQ(tabOrder(*other), (Strings{"c0p4t5", "c0p0t1"}));
    }
}

TEST_F(PageLayoutTest, SavedRowComesBackOneTabPerQueuedCommandInFileOrder) {
    row->addTab("single.html", 0);  // c0p0t1
    row->addTab("unit.html", 1);    // c0p0t2
    row->addTab("tall.html", 2);    // c0p0t3
    auto sort = command(row->getId(), "tabsort", {"c0p0t3", "c0p0t1", "c0p0t2"});
    row->action(sort);
    row->setHeight(640);
    boost::property_tree::ptree saved;
    column->save(saved);
    const auto& tabs = saved.get_child("rows.row.tabs");
    ASSERT_EQ(tabs.size(), 3u);
    // Tabs are saved in the order of the tab bar, not of their ids: c0p0t3 comes first after the
    // sort.
    EXPECT_EQ(tabs.front().second.get<std::string>("<xmlattr>.html-name"), "tall.html");
    EXPECT_EQ(tabs.back().second.get_child("pages").size(), 5u);

    const auto restored = std::make_shared<detail::HTMLColumn>("c1", "column", "mainframe", session.context);
    restored->registerId();
    restored->resize(1000, 600);
    // The row exists as soon as this returns, but its tab order stays empty until the queue runs.
    // The saved height of 640 holds from the start, though the window is 600 high.
    restored->load(saved, 5);
    ASSERT_EQ(restored->getChildren().size(), 1u);
    const auto restoredRow = std::dynamic_pointer_cast<detail::HTMLRow>(*restored->getChildren().begin());
    EXPECT_EQ(restoredRow->height, 640);
    EXPECT_EQ(session.queue.size(), 3u);
    EXPECT_TRUE(restoredRow->getTabOrder().empty());

    session.runQueue();
    Strings names;
    for (const auto& tabId : restoredRow->getTabOrder()) {
        names.push_back(tab(tabId)->getTemplateName());
    }
    EXPECT_EQ(names, (Strings{"tall.html", "single.html", "unit.html"}));
    // The tab shown when the row was saved, though others were loaded after it.
    EXPECT_TRUE(tab(restoredRow->getTabOrder().front())->isShown());
    EXPECT_FALSE(tab(restoredRow->getTabOrder().back())->isShown());
    EXPECT_EQ(restoredRow->getChildren().size(), 3u);
}

// The saved tabs come one per update: a tab the user shows meanwhile must not be covered by those still to come.
TEST_F(PageLayoutTest, ATabTheUserShowsWhileTheRowLoadsStaysShown) {
    row->addTab("single.html", 0);
    row->addTab("unit.html", 1);
    row->addTab("tall.html", 2);
    boost::property_tree::ptree saved;
    column->save(saved);
    struct Case {
        const char* what;
        // What the user does after the first tab came back; the template of the tab then shown.
        std::function<void(detail::HTMLRow&)> act;
        std::string shownTemplate;
    };
    const Case cases[] = {
        {"nothing: the last tab loaded is shown", [](detail::HTMLRow&) {}, "tall.html"},
        {"picks the first tab",
         [](detail::HTMLRow& loading) {
             auto select = command(loading.getId(), "tabselect", {loading.getTabOrder().front()});
             loading.action(select);
         },
         "single.html"},
        {"drops a tab from the side bar",
         [](detail::HTMLRow& loading) {
             auto add = command(loading.getId(), "tabadd", {"single.html", "5"});
             loading.action(add);
         },
         "single.html"},
    };
    int columnNumber = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto restored = std::make_shared<detail::HTMLColumn>("c" + std::to_string(columnNumber++), "column",
                                                                   "mainframe", session.context);
        restored->registerId();
        restored->resize(1000, 600);
        restored->load(saved, 5);
        const auto loading = std::dynamic_pointer_cast<detail::HTMLRow>(*restored->getChildren().begin());
        ASSERT_EQ(session.queue.size(), 3u);
        // Copied out before pop_front removes the queue's entry. Running one command by hand
        // leaves the row half loaded, with two tabs still to come, when the user acts.
        const auto first = session.queue.front();
        session.queue.pop_front();
        loading->action(*first);
        c.act(*loading);
        session.runQueue();

        std::vector<std::string> shown;
        for (const auto& tabId : loading->getTabOrder()) {
            if (tab(tabId)->isShown()) {
                shown.push_back(tab(tabId)->getTemplateName());
            }
        }
        EXPECT_EQ(shown, Strings{c.shownTemplate});
    }
}

// The templates of the row's shown tabs once every queued tab came back.
TEST_F(PageLayoutTest, ARestoredRowShowsTheTabThatWasShownWhenSaved) {
    row->addTab("single.html", 0);  // c0p0t1
    row->addTab("unit.html", 1);    // c0p0t2
    row->addTab("tall.html", 2);    // c0p0t3
    struct Case {
        const char* what;
        std::string shownBeforeSave;
        bool dropMarks;
        std::string shownTemplate;
    };
    const Case cases[] = {
        {"the first tab", "c0p0t1", false, "single.html"},
        {"a middle tab", "c0p0t2", false, "unit.html"},
        {"the last tab", "c0p0t3", false, "tall.html"},
        {"a file without the mark: the last tab loaded", "c0p0t1", true, "tall.html"},
    };
    int columnNumber = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto select = command(row->getId(), "tabselect", {c.shownBeforeSave});
        row->action(select);
        boost::property_tree::ptree saved;
        column->save(saved);
        if (c.dropMarks) {
            // Takes the shown mark off all the tabs, as in a file that does not have it. The
            // binding is a reference, so the edit reaches saved itself. Without the mark the first
            // tab's selection is lost and tall.html, loaded last, is shown.
            for (auto& [name, tabSettings] : saved.get_child("rows.row.tabs")) {
                tabSettings.get_child("<xmlattr>").erase("shown");
            }
        }
        const auto restored = std::make_shared<detail::HTMLColumn>("c" + std::to_string(columnNumber++), "column",
                                                                   "mainframe", session.context);
        restored->registerId();
        restored->resize(1000, 600);
        restored->load(saved, 5);
        session.runQueue();
        const auto loaded = std::dynamic_pointer_cast<detail::HTMLRow>(*restored->getChildren().begin());
        Strings shown;
        for (const auto& tabId : loaded->getTabOrder()) {
            if (tab(tabId)->isShown()) {
                shown.push_back(tab(tabId)->getTemplateName());
            }
        }
        EXPECT_EQ(shown, Strings{c.shownTemplate});
    }
}

TEST_F(PageLayoutTest, LoadLeavesOutTabsOfOtherInstrumentsWithoutGaps) {
    boost::property_tree::ptree branch;
    branch.put("row_height", 100);
    auto& tabs = branch.add_child("tabs", {});
    for (const char* name : {"single.html", "tall.html", "unit.html", "debug.html"}) {
        tabs.push_back({"tab", {}})->second.put("<xmlattr>.html-name", name);
    }
    // Only for instruments of another family.
    std::next(tabs.begin())->second.put("<xmlattr>.data-qodevicetype-render", "RQ");
    row->load(branch, 1);
    // Of the four tabs tall.html is left out. Positions count the tabs that are kept, so
    // debug.html, fourth in the settings, gets 2 and not 3.
    ASSERT_EQ(session.queue.size(), 3u);
    const auto& last = dynamic_cast<const detail::TabLoadDelayedCommand&>(*session.queue.back());
    EXPECT_EQ(last.position, 2u);
    EXPECT_EQ(last.id, row->getId());
    EXPECT_EQ(detail::currentTemplateName(last.settings.get<std::string>("<xmlattr>.html-name")), "lab.html");
    EXPECT_EQ(row->height, 100);
}

// Settings files saved before a template got its present name still open that tab.
TEST(CurrentTemplateName, RenamedTemplatesTakeTheirPresentNames) {
    // tab-zoomfft.html maps to itself, so a name that was already translated can go through again.
    for (const auto& [saved, present] : std::vector<std::pair<std::string, std::string>>{
             {"debug.html", "lab.html"}, {"tab-spectrum.html", "tab-zoomfft.html"},
             {"tab-zoomfft.html", "tab-zoomfft.html"}, {"tab-scope.html", "tab-scope.html"}}) {
        SCOPED_TRACE(saved);
        EXPECT_EQ(detail::currentTemplateName(saved), present);
    }
}

TEST_F(PageLayoutTest, SettingsWithAForeignTemplateNameLoadNothing) {
    boost::property_tree::ptree settings;
    settings.put("<xmlattr>.html-name", "../../etc/passwd");
    detail::TabLoadDelayedCommand load(row->getId(), 0, "tab", settings, 5);
    // The name has to be refused before a tab is made, so that the row keeps neither a child nor
    // an entry in its order.
    EXPECT_THROW(row->action(load), QOException);
    EXPECT_TRUE(row->getChildren().empty());
    EXPECT_TRUE(row->getTabOrder().empty());
}

// The command texts a page sends when the user adds, moves and closes a tab.
TEST_F(PageLayoutTest, BrowserCommandTextsAddMoveAndCloseATab) {
    const auto other = column->addRow();  // c0p1
    // Goes from text to action: commandQuery extracts the query, the parser splits it, and the id
    // finds the object that acts. A failing ASSERT leaves just this lambda, not the test.
    auto run = [&](const std::string& text) {
        std::string query;
        ASSERT_TRUE(commandQuery(text, query));
        CmdParser parsed(query);
        session.ids.get(parsed.id)->action(parsed);
    };
    run("/?action=command&id=c0p0&format=tabadd&data=single.html,0");
    run("/?action=command&id=c0p0&format=tabadd&data=tall.html,1");
    // The tab numbers start at 2 because the second row took 1 from the same counter.
    EXPECT_EQ(tabOrder(*row), (std::vector<std::string>{"c0p0t2", "c0p0t3"}));
    run("/?action=command&id=c0&format=tabmoveandsort&data=c0p0,c0p1,c0p0t2,0");
    EXPECT_EQ(tabOrder(*other), std::vector<std::string>{"c0p0t2"});
    // The command goes to c0p1, where the tab now is, although the tab's id still begins with
    // c0p0.
    run("/?action=command&id=c0p1&format=tabclose&data=c0p0t2");
    EXPECT_TRUE(other->getChildren().empty());
    EXPECT_FALSE(session.ids.contains("c0p0t2"));
}

TEST_F(PageLayoutTest, SessionIdsRunOutBeforeTheLargestValue) {
    // The next id is then 18446744073709551614, one below the largest uint64_t. The one after that
    // is refused, so the counter does not wrap round to numbers in use, and the row count shows
    // that no unfinished row is left behind.
    session.suids.skipTo(std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_EQ(column->addRow()->getId(), "c0p18446744073709551614");
    const std::size_t rows = column->getChildren().size();
    try {
        column->addRow();
        ADD_FAILURE() << "made a row";
    } catch (const QOAPIException& error) {
        EXPECT_STREQ(error.what(), "Running out of session IDs.");
    }
    EXPECT_EQ(column->getChildren().size(), rows);
}

TEST_F(PageLayoutTest, LoadingARowForgetsItsOldTabs) {
    row->addTab("single.html", 0);
    row->addTab("tall.html", 1);
    boost::property_tree::ptree branch;
    auto& saved = branch.add_child("tabs", {}).push_back({"tab", {}})->second;
    saved.put("<xmlattr>.html-name", "unit.html");
    saved.add_child("pages", {});
    row->load(branch, 5);
    // The old tabs go as soon as the row loads, before the queue brings the new one.
    EXPECT_TRUE(row->getTabOrder().empty());
    EXPECT_FALSE(session.ids.contains("c0p0t1"));
    session.runQueue();
    ASSERT_EQ(row->getTabOrder().size(), 1u);
    std::ostringstream bar;
    row->renderTabBar(bar);
    // The closing quote keeps longer ids such as c0p0t10 from matching.
    EXPECT_EQ(bar.str().find("c0p0t1\""), std::string::npos);
    EXPECT_EQ(bar.str().find("c0p0t2\""), std::string::npos);
    EXPECT_NE(bar.str().find("class=\"unit-tab\""), std::string::npos);
}

}  // namespace
}  // namespace kelvor
