/*
 * Saves the columns of a page root to a property tree, loads them back and compares what the page
 * then holds. The fixture prepares a session with a detected device, the layout's "/local/"
 * parameters and a registered root of 1000 by 600. A tree with columns replaces those of the page,
 * while a tree without them, or with a row that cannot be read, leaves the old column in place.
 */
#include "LayoutParameters.hpp"
#include "model/DeviceTestSupport.hpp"
#include "session/PageLayoutSettings.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLRow.hpp"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using boost::property_tree::ptree;
using test::joined;
using test::readingsOf;
using test::units;

// The page root as far as the layout sees it: an element holding columns and other panels.
class LayoutRoot : public HTMLObjectBase {
public:
    using HTMLObjectBase::HTMLObjectBase;
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}
};

const std::vector<std::string> kIntegers = {
    "/local/sigincol",      "/local/sigoutcol",  "/local/outampcol",  "/local/trigcol",
    "/local/phasecol",      "/local/devmoncol",  "/local/devstatcol", "/local/auxoutprogcol",
    "/local/cfgsessioncol", "/local/modgencol",  "/local/tcbw",       "/local/fileformat",
    "/local/outampsel/0",   "/local/outampsel/1"};

class PageLayoutSettingsTest : public ::testing::Test {
protected:
    PageLayoutSettingsTest()
        : detected(readingsOf("KX2LI", "", joined({units("demods", 6), units("sigouts", 2)}))) {
        session.device = detected.device;
        parameters->add(kIntegers, 0);
        parameters->addText("/local/streamingnodes", "");
        root->registerId();
        root->resize(1000, 600);
    }

    // A column with rows of the given heights, added to the root.
    std::shared_ptr<detail::HTMLColumn> addColumn(const std::string& columnId,
                                                  const std::vector<int32_t>& heights) {
        auto column = std::make_shared<detail::HTMLColumn>(columnId, "column", "mainframe", session.context);
        root->addChild(column);
        for (int32_t rowHeight : heights) {
            column->addRow()->setHeight(rowHeight);
        }
        return column;
    }

    // Ids of the root's direct children that are columns, in page order. Other panels, such as the
    // footer, are left out by the cast.
    std::vector<std::string> columnIds() const {
        std::vector<std::string> ids;
        for (const auto& child : root->getChildren()) {
            if (std::dynamic_pointer_cast<detail::HTMLColumn>(child)) {
                ids.push_back(child->getId());
            }
        }
        return ids;
    }

    // Members are made in the order they are declared, and the initializers of parameters and root
    // use session.context, so session has to stay first.
    test::UiTestSession session;
    test::DetectedDevice detected;
    std::deque<std::shared_ptr<CmdParser>>& queue = session.queue;
    std::shared_ptr<test::LayoutParameters> parameters = test::makeLayoutParameters(session.context);
    std::shared_ptr<LayoutRoot> root =
        std::make_shared<LayoutRoot>("mainframe", "root", "", session.context.page);
};

TEST_F(PageLayoutSettingsTest, SavedPageComesBackWithFreshColumnsAndTheirRows) {
    addColumn("c0", {120, 240});
    addColumn("c1", {330, 60});
    const auto panel = std::make_shared<LayoutRoot>("footer", "footer", "mainframe", session.context.page);
    // This child is not a column, so its id has to survive a load that replaces the columns.
    root->addChild(panel);

    ptree saved;
    savePageLayout(*root, saved);
    // A property tree may hold several children with the same key, so size() counts both "column"
    // entries.
    EXPECT_EQ(saved.get_child("columns").size(), 2u);
    loadPageLayout(*root, session.context, saved, 5);

    // The old columns still held c0 and c1 while the new ones were made.
    EXPECT_EQ(columnIds(), (std::vector<std::string>{"c2", "c3"}));
    EXPECT_FALSE(session.ids.contains("c0"));
    EXPECT_TRUE(session.ids.contains("footer"));
    std::vector<int32_t> heights;
    for (const auto& column : root->getChildren()) {
        // The footer passes through this loop too but has no children. The heights are therefore
        // 120 and 240 from the first column, then 330 and 60 from the second.
        for (const auto& row : column->getChildren()) {
            heights.push_back(row->height);
        }
    }
    EXPECT_EQ(heights, (std::vector<int32_t>{120, 240, 330, 60}));
}

TEST_F(PageLayoutSettingsTest, MalformedRowKeepsThePreviousColumns) {
    addColumn("c0", {120});
    ptree saved;
    savePageLayout(*root, saved);
    // get_child returns a reference, so this changes the saved tree itself. The dotted path leads
    // to the first row of the first column, and without its "tabs" child the loader's lookup
    // throws ptree_bad_path.
    saved.get_child("columns.column.rows.row").erase("tabs");
    EXPECT_THROW(loadPageLayout(*root, session.context, saved, 5), boost::property_tree::ptree_bad_path);
    EXPECT_EQ(columnIds().front(), "c0");
}

TEST_F(PageLayoutSettingsTest, MissingColumnsKeepWhatThePageHas) {
    addColumn("c0", {120});
    ptree partial;
    // The tree has a value but no "columns" child, which counts as nothing to replace and not as
    // an empty page.
    partial.put("tcbw", 4);
    loadPageLayout(*root, session.context, partial, 5);
    EXPECT_EQ(columnIds(), std::vector<std::string>{"c0"});
}

}  // namespace
}  // namespace kelvor
