/*
 * Checks how a history list turns the entries of a module's history into rows, and what it sends
 * back to the module and to the page. The tests put entries into a fake module and call the list's
 * change handlers directly, then look at the rows, at the module's records and at the rendered
 * fragments. Rows stand newest first, while their element ids count up in order of arrival, so
 * f1-000000 is the oldest row and the last in the list. Session passes are needed where a test
 * goes through a subscribed path, such as the history length.
 */
#include "HistoryModuleFake.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleParameters.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct HistoryFixture : testing::Test {
    HistoryFixture() {
        session.pass();
        list = std::make_shared<detail::HTMLHistoryList>("f1sweephistorylist", "string", "f1", session.context.page);
        list->addPath("/local/f1/sweep/historylist");
        list->attach(module, "/local/f1/history", "/local/f1/sweep/historylist", "/local/f1/clearhistory",
                     "/local/f1/historylength", detail::HTMLHistoryList::NewestEntry::finished);
        // The first passes tell every new path once; the list is empty then.
        session.pass();
        session.pass();
    }

    // Adds all ids before the list is told once, so arrive({7, 8}) is a single change with two new
    // results.
    void arrive(std::initializer_list<uint64_t> ids) {
        for (const uint64_t id : ids) {
            module->addResult(id);
        }
        list->onChangeHistory("");
    }
    void act(const std::string& json) {
        session.subscription.set("/local/f1/sweep/historylist", json);
        // Calling the handler directly lets an exception from bad input reach the test, which
        // EXPECT_ANY_THROW relies on.
        list->onChangeHistoryList("");
    }
    std::string render() {
        // Each call starts with a fresh chunk list, so the text holds just what the list has to
        // tell the page at this moment.
        ResponseChunkList chunks;
        list->render(chunks.addChunk(), chunks);
        std::ostringstream out;
        chunks.writeTo(out, nullptr);
        return out.str();
    }
    std::vector<bool> active() const {
        std::vector<bool> flags;
        for (const auto& item : list->getItems()) {
            flags.push_back(item->active);
        }
        return flags;
    }

    // The order of the members matters: the list is built with the session's page and attached to
    // the module, and as the last member it is destroyed before both.
    test::UiTestSession session;
    std::shared_ptr<test::HistoryModule> module = std::make_shared<test::HistoryModule>();
    std::shared_ptr<detail::HTMLHistoryList> list;
};

// A sweep's newest entry is the sweep being measured: it gets its row once the module has finished it, and
// meanwhile the row before it keeps its own colour, so that the plot draws both.
TEST_F(HistoryFixture, ASweepBecomesARowWhenTheModuleHasFinishedIt) {
    // A second list with paths of its own on the same module. The fixture's list is not told of
    // the changes below, so the colours come from this one.
    auto sweeps = std::make_shared<detail::HTMLHistoryList>("f2sweephistorylist", "string", "f2", session.context.page);
    sweeps->addPath("/local/f2/sweep/historylist");
    sweeps->attach(module, "/local/f2/history", "/local/f2/sweep/historylist", "/local/f2/clearhistory",
                   "/local/f2/historylength", detail::HTMLHistoryList::NewestEntry::measuredWhileRunning);
    const auto ids = [&sweeps] {
        std::vector<uint64_t> found;
        for (const auto& item : sweeps->getItems()) {
            found.push_back(item->id);
        }
        return found;
    };
    const auto follow = [&](std::initializer_list<uint64_t> arriving, bool measuring) {
        for (const uint64_t id : arriving) {
            module->addResult(id);
        }
        // The state is set before the list is told, because the list decides by it whether the
        // newest entry may become a row. With no ids, the same history is looked at again under
        // the new state.
        module->measuring = measuring;
        sweeps->onChangeHistory("");
    };

    follow({7}, true);
    EXPECT_EQ(ids(), std::vector<uint64_t>{}) << "a sweep at its first points is no result yet";
    follow({}, false);
    EXPECT_EQ(ids(), std::vector<uint64_t>{7});
    EXPECT_EQ(module->property(7).color, 0u);

    // Continuous: each pass is a result once the next one has begun.
    follow({8}, true);
    EXPECT_EQ(ids(), std::vector<uint64_t>{7});
    EXPECT_EQ(module->property(7).color, detail::HTMLHistoryList::kDefaultColor);
    EXPECT_EQ(module->property(8).color, 0u);
    follow({9}, true);
    // The start of 9 completes 8, which gets its row although the module is still measuring. Entry
    // 9 itself is held back.
    EXPECT_EQ(ids(), (std::vector<uint64_t>{8, 7}));
    EXPECT_EQ(module->property(8).color, detail::HTMLHistoryList::kDefaultColor);
    // Stopped: the last pass, finished as far as it got, is the newest row.
    follow({}, false);
    EXPECT_EQ(ids(), (std::vector<uint64_t>{9, 8, 7}));
    EXPECT_EQ(module->property(9).color, 0u);
    EXPECT_EQ(module->property(8).color, detail::HTMLHistoryList::kDefaultColor);
}

TEST_F(HistoryFixture, NewResultsBecomeRowsNewestFirstAndTheNewestGoesWithoutColour) {
    arrive({7, 8});
    ASSERT_EQ(list->getItems().size(), 2u);
    EXPECT_EQ(list->getItems()[0]->id, 8u);
    EXPECT_EQ(list->getItems()[0]->elementId, "f1-000001");
    // Result 7 came first and so carries the number 000, though it is the second row. The rest of
    // the name is a time of day with four decimals.
    EXPECT_TRUE(std::regex_match(list->getItems()[1]->name, std::regex("000 [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{4}")));
    // Both results travel in one message, newest first, and the newest has colour 0.
    ASSERT_EQ(module->sent.size(), 1u);
    ASSERT_EQ(module->sent[0].size(), 2u);
    EXPECT_EQ(module->sent[0][0].id, 8u);
    EXPECT_EQ(module->sent[0][0].color, 0u);
    EXPECT_EQ(module->sent[0][1].color, detail::HTMLHistoryList::kDefaultColor);
    // A result that stops being the newest gets its row's colour.
    arrive({9});
    EXPECT_EQ(module->property(8).color, detail::HTMLHistoryList::kDefaultColor);
    EXPECT_EQ(module->property(9).color, 0u);

    const std::string fragments = render();
    EXPECT_NE(fragments.find("type=\"newhistoryitems\""), std::string::npos);
    EXPECT_NE(fragments.find("id=\"f1-000002\""), std::string::npos);
    EXPECT_NE(fragments.find("background-color:#7F7F7F"), std::string::npos);
}

// Rows are switched by their element ids in any order: the page need not list them newest first.
TEST_F(HistoryFixture, ActivateRowShowsExactlyTheListedRowsInAnyOrder) {
    arrive({1, 2, 3, 4});
    act(R"({"action": "activateRow", "value": "1", "rows": ["f1-000000", "f1-000002"]})");
    // Ids 1 to 4 have the elements 000000 to 000003 and the list reads 4, 3, 2, 1. The listed
    // elements are ids 1 and 3, which gives false, true, false, true.
    EXPECT_EQ(active(), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(module->property(2).status & 1U, 0u);
    EXPECT_EQ(module->property(3).status & 1U, 1u);
    // Rows that are not listed go off whatever the value is: id 1 was still on and is switched off
    // here, though only the row of id 3 is named.
    act(R"({"action": "activateRow", "value": "0", "rows": ["f1-000002"]})");
    EXPECT_EQ(active(), (std::vector<bool>{false, false, false, false}));
    EXPECT_NE(render().find("type=\"replacehistoryitems\""), std::string::npos);
}

TEST_F(HistoryFixture, ActionsOfThePage) {
    arrive({1, 2});
    act(R"({"action": "selectRow", "value": "1", "rows": ["f1-000000"]})");
    ASSERT_TRUE(list->getSelectedItem());
    EXPECT_EQ(list->getSelectedItem()->id, 1u);
    act(R"({"action": "changeColor", "value": "#00ff00", "rows": ["f1-000001"]})");
    // The page's six digits become the low 24 bits and the top byte is set to FF, so #00ff00 turns
    // into 0xFF00FF00.
    EXPECT_EQ(list->getItems()[0]->color, 0xFF00FF00U);
    // Id 2 is the newest result, which otherwise goes out with colour 0; a colour chosen by the
    // user is sent for it all the same.
    EXPECT_EQ(module->property(2).color, 0xFF00FF00U);
    // The unknown element id is skipped and the known row is still renamed. The module gets the
    // name as typed; escaping happens when the row is rendered.
    act(R"({"action": "changeName", "value": "a \"quoted\" <name>", "rows": ["f1-000000", "f1-999999"]})");
    EXPECT_EQ(module->property(1).name, "a \"quoted\" <name>");
    const std::string fragments = render();
    EXPECT_NE(fragments.find("value=\"a &quot;quoted&quot; &lt;name&gt;\""), std::string::npos) << fragments;
    // What the page cannot mean changes nothing: an unknown action, a value that is no boolean, no JSON.
    act(R"({"action": "explode", "value": "1", "rows": ["f1-000000"]})");
    EXPECT_ANY_THROW(act(R"({"action": "activateRow", "value": "yes", "rows": ["f1-000000"]})"));
    EXPECT_ANY_THROW(act("{not json"));
    EXPECT_EQ(active(), (std::vector<bool>{true, true}));
}

TEST_F(HistoryFixture, LengthClearingAndSavedLength) {
    arrive({1, 2, 3});
    // Lets the page hear of the three new rows first, so that the render after the cut has their
    // deletion to report.
    render();
    session.subscription.set("/local/f1/historylength", int64_t{1});
    session.pass();
    ASSERT_EQ(list->getItems().size(), 1u);
    EXPECT_EQ(list->getItems()[0]->id, 3u);
    EXPECT_NE(render().find(R"({"deletedHistoryItems": [ "f1-000001","f1-000000" ] })"), std::string::npos);
    // A negative length removes nothing; one above the cap keeps the cap.
    session.subscription.set("/local/f1/historylength", int64_t{-5});
    session.pass();
    EXPECT_EQ(list->getHistoryLength(), -5);
    session.subscription.set("/local/f1/historylength", int64_t{500});
    session.pass();
    // The cap applies to the length in effect. The parameter keeps the 500 that was written, and
    // that is what save() stores.
    EXPECT_EQ(list->getHistoryLength(), 100);
    boost::property_tree::ptree saved;
    list->save(saved);
    EXPECT_EQ(saved.get<int64_t>("historyLength"), 500);

    // The module clears its history with the list.
    list->clearHistory();
    // The fake does not react to the clearing, so the test empties its tree; otherwise id 4 would
    // join a history that still holds 1 to 3.
    module->tree.clear();
    EXPECT_TRUE(list->getItems().empty());
    arrive({4});
    EXPECT_EQ(list->getItems()[0]->name.substr(0, 3), "000");
    // Clearing restarts the number in the name but not the one in the element id, so a new row
    // cannot be mistaken for a deleted one that the page knew.
    EXPECT_EQ(list->getItems()[0]->elementId, "f1-000003");
}

TEST_F(HistoryFixture, RenderedWholeInsideItsPageAndDeletionsWaitForTheNextRender) {
    arrive({1});
    list->clearHistory();
    arrive({2});
    ResponseChunkList chunks;
    ResponseChunk& outer = chunks.addChunk();
    // A depth above 0 means the list is drawn as part of an enclosing page: it comes out whole, as
    // historyitems, not as a fragment of changes.
    outer.depth = 1;
    list->render(outer, chunks);
    std::ostringstream whole;
    chunks.writeTo(whole, nullptr);
    EXPECT_NE(whole.str().find("type=\"historyitems\""), std::string::npos);
    // The whole rendering leaves the pending deletion in place, and the next render at the top
    // level reports it.
    EXPECT_NE(render().find("deletehistoryitems"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
