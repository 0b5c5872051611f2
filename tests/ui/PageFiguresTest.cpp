// A page keeps the settings of the figures on it, at any depth of its template, in children order.
#include "LayoutTestSession.hpp"
#include "base/LogCapture.hpp"
#include "base/Exception.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLTab.hpp"
#include "ui/PageFigure.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// A figure that keeps one text; settings with "fail" set make its load raise.
struct NoteFigure : HTMLObjectBase, PageFigure {
    using HTMLObjectBase::HTMLObjectBase;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}
    void save(boost::property_tree::ptree& branch) override { branch.put("note", note); }
    // The failure is raised before the note is assigned, so a figure that cannot load keeps the
    // text it had. A missing "note" raises as well, through get without a default.
    void load(const boost::property_tree::ptree& branch, int32_t /*version*/) override {
        if (branch.get("fail", false)) {
            BOOST_THROW_EXCEPTION(QOException("broken settings"));
        }
        note = branch.get<std::string>("note");
    }
    std::string note;
};

struct PageFiguresFixture {
    PageFiguresFixture()
        : session(R"(<rule data-qoconfig="page-content" backingClass="HTMLObjectDiv" format="string"/>)"
                  R"(<rule data-qoconfig="note" backingClass="PageFiguresTestNote" format="string"/>)"
                  R"(<rule data-qoconfig="figures" displayName="Figures"/>)",
                  readingsOf("KX2LI", "", units("demods", 1))) {
        // The name must equal the backingClass of the "note" rule, and it has to be registered
        // before a tab builds its elements from the template.
        detail::registerElementCreator("PageFiguresTestNote", [](const detail::ElementArguments& a) {
            return std::make_shared<NoteFigure>(a.id, a.format, a.parentId, a.session.page);
        });
        // The first figure sits inside a plain div, the second beside it, the third inside the second.
        session.resources.writeTemplate(
            "figures.html", R"(<div id="$tab$" data-qoconfig="page-content"><div>)"
                            R"(<div id="$tab$a" data-qoconfig="note"/></div>)"
                            R"(<div id="$tab$b" data-qoconfig="note"><div id="$tab$c" data-qoconfig="note"/></div></div>)");
    }

    // Registers the tab before init builds its content; afterwards the page's elements can be
    // found through the session's ids.
    std::shared_ptr<HTMLTab> makeTab(const std::string& tabId) {
        auto tab = std::make_shared<HTMLTab>(tabId, "tab", "c0p0", session.context, "figures.html");
        tab->registerId();
        tab->init();
        return tab;
    }

    // The cast to a reference throws std::bad_cast if the id belongs to an element of another
    // kind.
    NoteFigure& figure(const std::string& elementId) {
        return dynamic_cast<NoteFigure&>(*session.ids.get(elementId));
    }

    LayoutTestSession session;
};

TEST(PageFiguresTest, APageSavesAndLoadsItsFiguresInChildrenOrder) {
    PageFiguresFixture f;
    const auto saved = f.makeTab("t1");
    // The page "t1p1" gives its template's "$tab$" its content id.
    const std::string page = "t1p1cf";
    // Gives the ids "t1p1cfa" and "t1p1cfb", the two outer figures of the template.
    for (const auto& [suffix, text] : std::vector<std::pair<std::string, std::string>>{{"a", "first"}, {"b", "second"}}) {
        f.figure(page + suffix).note = text;
    }
    boost::property_tree::ptree branch;
    saved->save(branch);
    const auto& figures = branch.get_child("pages.page.figures");
    // The template has three figures, but the one ending in "c" lies inside the second and is not
    // listed for the page.
    ASSERT_EQ(figures.size(), 2u) << "a figure inside a figure is its own business";
    EXPECT_EQ(figures.front().second.get<std::string>("note"), "first");

    // A second tab from the same template has other ids but the same order of figures, which is
    // what ties saved entries to figures.
    const auto restored = f.makeTab("t2");
    restored->load(branch, 5);
    EXPECT_EQ(f.figure("t2p1cfa").note, "first");
    EXPECT_EQ(f.figure("t2p1cfb").note, "second");

    // A figure whose settings fail leaves the next one to load; figures beyond the saved ones stay.
    auto& entries = branch.get_child("pages.page.figures");
    // Spoils the first entry only. Figure "a" must keep "kept", and "b" must still receive "again"
    // from the second entry.
    entries.front().second.put("fail", true);
    entries.back().second.put("note", "again");
    f.figure("t2p1cfa").note = "kept";
    restored->load(branch, 5);
    EXPECT_EQ(f.figure("t2p1cfa").note, "kept");
    EXPECT_EQ(f.figure("t2p1cfb").note, "again");
    // One entry is left for two figures. It still fails for "a", and "b" has no entry at all, so
    // its text must survive.
    entries.pop_back();
    f.figure("t2p1cfb").note = "untouched";
    restored->load(branch, 5);
    EXPECT_EQ(f.figure("t2p1cfb").note, "untouched");
}

// The tab has a single page. Loading none, one and two saved pages shows that an empty list passes
// silently while a surplus page is warned of.
TEST(PageFiguresTest, OnlyAFileWithFewerOrMorePagesThanTheTabIsWarnedOf) {
    PageFiguresFixture f;
    const auto tab = f.makeTab("t1");
    boost::property_tree::ptree saved;
    tab->save(saved);
    // A copy of a genuine saved page, so that each repeated page in the cases below has settings
    // the tab can load.
    boost::property_tree::ptree page = saved.get_child("pages").front().second;
    struct Case {
        const char* what;
        int pages;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"a layout without page settings, as the factory layout", 0, {}},
        {"the tab's own pages", 1, {}},
        {"a file with more pages", 2,
         {"[warning] Tab Figures has less pages than in the settings file. Only matching pages loaded."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boost::property_tree::ptree branch;
        // The "pages" branch exists even when the case adds no page to it.
        auto& pages = branch.add_child("pages", {});
        for (int n = 0; n < c.pages; ++n) {
            pages.add_child("page", page);
        }
        // A new capture for each case, started just before the load, keeps the records of the
        // cases apart.
        test::LogCapture log(logging::warning);
        tab->load(branch, 5);
        EXPECT_EQ(log.records(), c.warnings);
    }
}

}  // namespace
}  // namespace kelvor::test
