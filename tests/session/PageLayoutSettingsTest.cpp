#include "LayoutParameters.hpp"
#include "daq/DAQConnection.hpp"
#include "model/DeviceTestSupport.hpp"
#include "session/PageLayoutSettings.hpp"
#include "support/SimulatedDataServer.hpp"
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
        session.context.device = &detected.device;
        session.context.commandQueue = &queue;
        parameters->add(kIntegers, 0);
        parameters->addText("/local/streamingnodes", "");
        root->registerId();
        root->resize(1000, 600);
    }

    // A column with rows of the given heights, added to the root.
    std::shared_ptr<detail::HTMLColumn> addColumn(const std::string& columnId,
                                                  const std::vector<int32_t>& heights) {
        auto column = std::make_shared<detail::HTMLColumn>(columnId, "column", "mainframe", &session.context);
        root->addChild(column);
        for (int32_t rowHeight : heights) {
            column->addRow()->setHeight(rowHeight);
        }
        return column;
    }

    std::vector<std::string> columnIds() const {
        std::vector<std::string> ids;
        for (const auto& child : root->getChildren()) {
            if (std::dynamic_pointer_cast<detail::HTMLColumn>(child)) {
                ids.push_back(child->getId());
            }
        }
        return ids;
    }

    test::UiTestSession session;
    test::DetectedDevice detected;
    std::deque<std::shared_ptr<CmdParser>> queue;
    std::shared_ptr<test::LayoutParameters> parameters = test::makeLayoutParameters(session.context);
    std::shared_ptr<LayoutRoot> root =
        std::make_shared<LayoutRoot>("mainframe", "root", "", &session.context);
};

TEST_F(PageLayoutSettingsTest, SavedPageComesBackWithFreshColumnsAndTheSavedValues) {
    addColumn("c0", {120, 240});
    addColumn("c1", {330, 60});
    const auto panel = std::make_shared<LayoutRoot>("footer", "footer", "mainframe", &session.context);
    root->addChild(panel);
    for (std::size_t k = 0; k < kIntegers.size(); ++k) {
        parameters->integers.at(kIntegers[k])->set(static_cast<int64_t>(k + 1));
    }
    parameters->texts.at("/local/streamingnodes")->set("/dev1234/demods/0/sample,/dev12345/x");

    ptree saved;
    savePageLayout(*root, saved);
    EXPECT_EQ(saved.get<int>("devmonitorcol"), 6);
    EXPECT_EQ(saved.get<int>("streamingfileformat"), 12);
    EXPECT_EQ(saved.get<int>("outamp1Select"), 14);
    EXPECT_EQ(saved.get<std::string>("streamingNodes"), "/${dev}/demods/0/sample,/${dev}5/x");
    EXPECT_EQ(saved.get_child("columns").size(), 2u);

    for (const auto& path : kIntegers) {
        parameters->integers.at(path)->set(int64_t{0});
    }
    saved.put("outamp2Select", 99);
    loadPageLayout(*root, saved, 5);

    for (std::size_t k = 0; k < kIntegers.size(); ++k) {
        EXPECT_EQ(session.subscription.getInt(kIntegers[k]), static_cast<int64_t>(k + 1)) << kIntegers[k];
    }
    // The old columns still held c0 and c1 while the new ones were made.
    EXPECT_EQ(columnIds(), (std::vector<std::string>{"c2", "c3"}));
    EXPECT_FALSE(session.ids.contains("c0"));
    EXPECT_TRUE(session.ids.contains("footer"));
    std::vector<int32_t> heights;
    for (const auto& column : root->getChildren()) {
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
    saved.get_child("columns.column.rows.row").erase("tabs");
    EXPECT_THROW(loadPageLayout(*root, saved, 5), boost::property_tree::ptree_bad_path);
    EXPECT_EQ(columnIds().front(), "c0");
}

TEST_F(PageLayoutSettingsTest, MissingValuesAndColumnsKeepWhatThePageHas) {
    addColumn("c0", {120});
    parameters->integers.at("/local/tcbw")->set(int64_t{4});
    ptree partial;
    partial.put("tcbw", "four");
    loadPageLayout(*root, partial, 5);
    EXPECT_EQ(session.subscription.getInt("/local/tcbw"), 4);
    EXPECT_EQ(columnIds(), std::vector<std::string>{"c0"});
}

TEST(PageLayoutStreamingNodesTest, SavedNodesFollowTheConnectedInstrument) {
    test::SimulatedDataServer server({"--device", "KX2LI@dev4711"});
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    Device device;
    device.detectFeatures(connection, "dev4711");
    test::UiTestSession session(&connection);
    session.context.device = &device;
    session.context.connection = &connection;
    const auto parameters = test::makeLayoutParameters(session.context);
    parameters->add(kIntegers, 0);
    parameters->addText("/local/streamingnodes", "");
    const auto root = std::make_shared<LayoutRoot>("mainframe", "root", "", &session.context);

    ptree saved;
    saved.put("streamingNodes", "/${dev}/demods/0/rate,/${dev}/nosuch/node,/dev9/demods/0/rate");
    loadPageLayout(*root, saved, 5);
    EXPECT_EQ(session.subscription.getString("/local/streamingnodes"), "/dev4711/demods/0/rate");
}

}  // namespace
}  // namespace kelvor
