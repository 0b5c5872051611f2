// The trigger tab against a recording module: the level in the trigger signal's unit, the markers that
// follow the trigger type and node, the bandwidth that follows the type, the run switches, the result nodes
// and the history list it follows, the records it draws and its saved settings.
#include "TriggerFixture.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/SVGWaveTrigger.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "plot/SVGMarkerSWTrigLevel.hpp"
#include "wave/SVGMarkerSWTrigTracking.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace kelvor::test {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TriggerFigureTest, StartsWithTheFirstDemodulatorAndItsR) {
    TriggerFixture f;
    EXPECT_TRUE(f.module().threadRunning);
    EXPECT_EQ(f.module().texts.at("/module/t7swtrig/trigger/device"), "dev1001");
    auto& paths = f.session.subscription;
    EXPECT_EQ(paths.getString(f.setting("triggernode")), "/dev1001/demods/0/sample.R");
    EXPECT_EQ(paths.getString(f.local("signalselect")), "/module/t7swtrig/trigger/dev1001/demods/0/sample.R");
    EXPECT_EQ(paths.getString(f.local("filename")), "swtrigger");
    // The first signal of the page's rule for the signals a tab adds, on the figure's device.
    EXPECT_EQ(paths.getString(f.local("signaltoadd")), "/dev1001/demods/_channel_/sample.R");
    EXPECT_EQ(paths.getDouble(f.setting("level")), 0.1);
    EXPECT_EQ(paths.getDouble(f.setting("hysteresis")), 0.01);
    // The plot spans delay to delay + duration.
    EXPECT_DOUBLE_EQ(f.plot().getXLimit().pStart, paths.getDouble(f.setting("delay")));
    EXPECT_DOUBLE_EQ(f.plot().getXLimit().pEnd,
                     paths.getDouble(f.setting("delay")) + paths.getDouble(f.setting("duration")));
}

// A phase level is shown in degrees: what the page shows and what the module holds stay one level when
// the trigger node changes its unit, when the page enters a level and when settings come back.
TEST(TriggerFigureTest, APhaseLevelIsShownInDegreesAndTheModuleKeepsRadians) {
    TriggerFixture f;
    auto& paths = f.session.subscription;
    f.write(f.local("level"), 0.5);
    f.write(f.local("treetriggernode"), std::string("/dev1001/demods/0/sample.Theta"));
    for (int i = 0; i < 3; ++i) {
        f.session.pass();
    }
    EXPECT_NEAR(f.figure->getUnitFactor(), kDegreesPerRadian, 1e-12);
    // The module still holds 0.5 (now radians): the page shows that level in degrees.
    EXPECT_DOUBLE_EQ(paths.getDouble(f.setting("level")), 0.5);
    EXPECT_NEAR(paths.getDouble(f.local("level")), 0.5 * kDegreesPerRadian, 1e-9);

    // The typed degrees stay as typed once the module's radians have come back, and are saved so.
    f.write(f.local("level"), 30.0);
    for (int i = 0; i < 3; ++i) {
        f.session.pass();
    }
    EXPECT_NEAR(paths.getDouble(f.setting("level")), 0.5236, 1e-4);
    EXPECT_EQ(paths.getDouble(f.local("level")), 30.0);
    boost::property_tree::ptree saved;
    f.figure->save(saved);
    EXPECT_EQ(saved.get<std::string>("triggerNode"), "/${dev}/demods/0/sample.Theta");
    EXPECT_EQ(saved.get<double>("level"), 30.0);

    // Loaded into a tab that triggers on R: the level is read in the loaded node's unit.
    TriggerFixture other;
    other.figure->load(saved, 5);
    for (int i = 0; i < 8; ++i) {
        other.session.pass();
    }
    EXPECT_EQ(other.session.subscription.getString(other.setting("triggernode")), "/dev1001/demods/0/sample.Theta");
    EXPECT_NEAR(other.session.subscription.getDouble(other.setting("level")), 30.0 / kDegreesPerRadian, 1e-12);
    EXPECT_EQ(other.session.subscription.getDouble(other.local("level")), 30.0);

    // Back to R: the shown level is the module's again, in volts.
    other.write(other.local("treetriggernode"), std::string("/dev1001/demods/0/sample.R"));
    EXPECT_EQ(other.figure->getUnitFactor(), 1.0);
    EXPECT_NEAR(other.session.subscription.getDouble(other.local("level")), 30.0 / kDegreesPerRadian, 1e-12);
}

// A load of UI settings builds the tab anew and loads it before the session's next pass: the defaults of
// the new tab must not overwrite the loaded level when their changes are dispatched.
TEST(TriggerFigureTest, ATabLoadedAsItIsBuiltKeepsTheLoadedLevel) {
    TriggerFixture f;
    boost::property_tree::ptree saved;
    saved.put("triggerNode", "/${dev}/demods/0/sample.Theta");
    saved.put("level", 30.0);
    saved.put("hysteresis", 3.0);
    auto fresh = std::make_shared<impl::HTMLFigureTrigger>("t9swtrig", "string", "t9", f.session.context.page,
                                                           f.session.context.instrument);
    fresh->registerId();
    fresh->init();
    fresh->load(saved, 5);
    for (int i = 0; i < 8; ++i) {
        f.session.pass();
    }
    auto& paths = f.session.subscription;
    EXPECT_NEAR(paths.getDouble("/module/t9swtrig/trigger/0/level"), 30.0 / kDegreesPerRadian, 1e-12);
    EXPECT_NEAR(paths.getDouble("/module/t9swtrig/trigger/0/hysteresis"), 3.0 / kDegreesPerRadian, 1e-12);
    // As saved, not as their round trip through radians.
    EXPECT_EQ(paths.getDouble("/local/t9swtrig/level"), 30.0);
    EXPECT_EQ(paths.getDouble("/local/t9swtrig/hysteresis"), 3.0);
}

TEST(TriggerFigureTest, SettingsOfOlderVersionsNameTheTriggerByPathAndSource) {
    struct Case {
        const char* path;
        const char* source;
        const char* node;
    };
    const Case cases[] = {
        {"demods/1/sample", "3", "/dev1001/demods/1/sample.Theta"},
        {"/dev99/demods/0/sample", "0", "/dev99/demods/0/sample.X"},
        {"demods/0/sample", nullptr, "/dev1001/demods/0/sample.R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        TriggerFixture f;
        boost::property_tree::ptree old;
        old.put("triggerPath", c.path);
        if (c.source != nullptr) {
            old.put("source", c.source);
        }
        f.figure->load(old, 2);
        for (int i = 0; i < 4; ++i) {
            f.session.pass();
        }
        EXPECT_EQ(f.session.subscription.getString(f.local("treetriggernode")), c.node);
    }
}

// The trigger lies at 0 s in the middle of the time axis: the zoom buttons keep the middle where it is.
TEST(TriggerPlotTest, TheZoomButtonsZoomAboutTheMiddleOfBothAxes) {
    TriggerFixture f;
    for (const bool alongX : {true, false}) {
        SCOPED_TRACE(alongX);
        Limit& axis = alongX ? f.plot().getXLimit() : f.plot().getYLimit();
        const double middle = (axis.pStart + axis.pEnd) / 2.0;
        const double span = axis.pEnd - axis.pStart;
        if (alongX) {
            f.plot().zoomInX();
        } else {
            axis.zoom(2.0);
        }
        EXPECT_NEAR((axis.pStart + axis.pEnd) / 2.0, middle, 1e-12 * span);
        EXPECT_NEAR(axis.pEnd - axis.pStart, span / 2.0, 1e-12 * span);
    }
}

TEST(TriggerPlotTest, TheMarkersFollowTheTriggerTypeAndNode) {
    TriggerFixture f;
    f.write(f.local("treetriggernode"), std::string("/dev1001/demods/0/sample.R"));
    struct Case {
        int64_t type;
        bool level;
        bool tracking;
        bool trackingFlag;
    };
    const Case cases[] = {
        {1, true, true, false}, {3, true, true, false}, {4, false, true, true},
        {7, false, true, true}, {2, false, false, false}, {6, false, false, false},
        {5, false, false, false}, {8, false, false, false}, {0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        f.write(f.setting("type"), c.type);
        const auto& level = f.plot().getLevelMarker();
        const auto& tracking = f.plot().getTrackingMarker();
        EXPECT_EQ(level != nullptr, c.level);
        EXPECT_EQ(tracking != nullptr, c.tracking);
        if (tracking) {
            EXPECT_EQ(tracking->isTracking(), c.trackingFlag);
        }
        const std::string answer = f.render();
        EXPECT_EQ(answer.find("t7swtrigp0mgy") != std::string::npos, c.level);
        // The band is a complete element: the page reads the fragment as XML.
        EXPECT_EQ(answer.find("class=\"hl-bar\" />") != std::string::npos, c.level);
        EXPECT_EQ(answer.find("t7swtrigp0mlga") != std::string::npos, c.tracking);
    }

    // A node whose signal no wave shows carries no markers and keeps the marked signal.
    f.write(f.setting("type"), int64_t{1});
    EXPECT_EQ(f.plot().getMarkedSignal().signal, "R");
    f.write(f.local("treetriggernode"), std::string("/dev1001/demods/0/sample.X"));
    EXPECT_FALSE(f.plot().getLevelMarker());
    EXPECT_EQ(f.plot().getMarkedSignal().signal, "R");
    // Adding the signal moves them onto its wave.
    f.write(f.local("signalselect"), std::string("/module/t7swtrig/trigger/dev1001/demods/0/sample.R,"
                                                 "/module/t7swtrig/trigger/dev1001/demods/0/sample.X"));
    ASSERT_TRUE(f.plot().getLevelMarker());
    EXPECT_EQ(f.plot().getMarkedSignal().signal, "X");

    // The trigger signal's wave vanishes from the list: its markers go with it and no other wave takes
    // them; back in the list, it gets them again.
    f.write(f.local("signalselect"), std::string("/module/t7swtrig/trigger/dev1001/demods/0/sample.R"));
    EXPECT_FALSE(f.plot().getLevelMarker());
    EXPECT_FALSE(f.plot().getTrackingMarker());
    EXPECT_EQ(f.render().find("t7swtrigp0mgy"), std::string::npos);
    f.write(f.local("signalselect"), std::string("/module/t7swtrig/trigger/dev1001/demods/0/sample.R,"
                                                 "/module/t7swtrig/trigger/dev1001/demods/0/sample.X"));
    ASSERT_TRUE(f.plot().getLevelMarker());
    EXPECT_NE(f.render().find("t7swtrigp0mgy"), std::string::npos);
}

TEST(TriggerFigureTest, TheBandwidthFollowsTheTrackingTypes) {
    TriggerFixture f;
    auto& paths = f.session.subscription;
    f.write(f.setting("type"), int64_t{4});
    EXPECT_TRUE(paths.getInt(f.local("bwenable")));
    EXPECT_EQ(paths.getDouble(f.setting("bandwidth")), 10.0);
    f.write(f.setting("bandwidth"), 50.0);
    f.write(f.setting("type"), int64_t{1});
    EXPECT_FALSE(paths.getInt(f.local("bwenable")));
    EXPECT_EQ(paths.getDouble(f.setting("bandwidth")), 0.0);
    f.write(f.setting("type"), int64_t{7});
    EXPECT_EQ(paths.getDouble(f.setting("bandwidth")), 50.0);
}

TEST(TriggerFigureTest, RunAndSingleDriveTheModule) {
    TriggerFixture f;
    f.write(f.local("treetriggernode"), std::string("demods/0/sample.R"));
    f.write(f.local("single"), int64_t{1});
    EXPECT_TRUE(f.figure->isRunning());
    EXPECT_EQ(f.module().numbers.at("/module/t7swtrig/trigger/endless"), 0.0);
    // The signal's node, then the trigger node, a relative one made absolute.
    EXPECT_EQ(f.module().subscribed,
              (std::vector<std::string>{"/dev1001/demods/0/sample", "/dev1001/demods/0/sample"}));
    f.write(f.local("run"), int64_t{1});
    EXPECT_FALSE(f.session.subscription.getInt(f.local("single")));
    EXPECT_EQ(f.module().numbers.at("/module/t7swtrig/trigger/endless"), 1.0);
    EXPECT_EQ(f.module().runs, 1) << "switching to continuous does not restart";
    f.write(f.local("run"), int64_t{0});
    EXPECT_FALSE(f.figure->isRunning());
    EXPECT_EQ(f.module().unsubscribed.back(), "*");
}

// The figure follows the result node of every unit the device has, and of no other; a change of one shows
// the module's progress.
TEST(TriggerFigureTest, TheResultNodeOfEachUnitOfTheDeviceReachesTheFigure) {
    TriggerFixture f;
    const Device& device = f.session.context.instrument.device;
    const auto resultNode = [](const char* kind, std::size_t index) {
        return std::string(TriggerFixture::kModule) + "/dev1001/" + kind + "/" + std::to_string(index) + "/sample";
    };
    const std::pair<Feature_enum, const char*> followed[] = {
        {Feature_enum::fulldemods, "demods"},
        {Feature_enum::cnts, "cnts"},
        {Feature_enum::imps, "imps"},
        {Feature_enum::auxins, "auxins"},
    };
    for (const auto& [feature, kind] : followed) {
        SCOPED_TRACE(kind);
        const std::size_t units = device.featureCount(feature);
        for (std::size_t n = 0; n < units; ++n) {
            EXPECT_TRUE(f.session.subscription.hasCallbacks(resultNode(kind, n))) << n;
        }
        EXPECT_FALSE(f.session.subscription.hasCallbacks(resultNode(kind, units)));
    }
    const std::size_t auxins = device.featureCount(Feature_enum::auxins);
    ASSERT_GT(auxins, 0u);
    f.write(resultNode("auxins", auxins - 1), int64_t{1});
    EXPECT_EQ(f.session.subscription.getInt(f.local("progress")), 50);
}

// The figure attaches the page's list of its own id to its module's history; a list of another id stays
// inert.
TEST(TriggerFigureTest, ThePagesHistoryListOfTheFigureListsTheModulesRecords) {
    const std::pair<const char*, bool> cases[] = {{"t7swtrigswtrighistorylist", true},
                                                  {"t7swtrigsweephistorylist", false}};
    for (const auto& [listId, attached] : cases) {
        SCOPED_TRACE(listId);
        TriggerFixture f;
        const auto list = std::make_shared<detail::HTMLHistoryList>(listId, "string", "t7", f.session.context.page);
        list->registerId();
        f.figure->onChildrenConstructed();
        f.putRecords({1, 1});
        list->onChangeHistory(std::string(TriggerFixture::kModule) + "/history");
        EXPECT_EQ(!list->getItems().empty(), attached);
    }
}

// What a render drew are the wave's extents, by which the plot fits its axes; they count as fresh until the
// plot's next visit begins, one that draws nothing of the wave included.
TEST(TriggerWaveTest, ARenderGivesTheExtentsOfWhatItDrewFreshForOnePass) {
    TriggerFixture f;
    auto& wave = *f.plot().getWaves().at(0);
    f.putRecords({1, 1});
    wave.markChanged();
    f.render();
    const WaveExtents drawn = wave.getExtents();
    EXPECT_TRUE(drawn.fresh);
    ASSERT_TRUE(drawn.y.valid);
    EXPECT_NEAR(drawn.y.min, 0.1, 1e-9);
    EXPECT_NEAR(drawn.y.max, 0.5, 1e-9);
    // The axes fitted to it draw the wave again; once they rest, a visit of the plot alone ends the freshness.
    for (int pass = 0; pass < 5 && !f.render().empty(); ++pass) {
    }
    f.plot().markSelfChanged();
    f.render();
    EXPECT_FALSE(wave.getExtents().fresh);

    f.module().results.clear();
    wave.markChanged();
    f.render();
    EXPECT_TRUE(wave.getExtents().fresh);
    EXPECT_FALSE(wave.getExtents().y.valid) << "nothing to draw spans nothing";
}

TEST(TriggerWaveTest, ShownRecordsAreDrawnTheTenOldestAndTheTenNewest) {
    struct Case {
        const char* what;
        std::vector<uint32_t> statuses;
        std::size_t drawn;
    };
    const Case cases[] = {
        {"25 shown", std::vector<uint32_t>(25, 1), 20},
        {"15 shown", std::vector<uint32_t>(15, 1), 15},
        {"hidden ones do not count", {1, 0, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 20},
        {"none shown", {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriggerFixture f;
        f.putRecords(c.statuses);
        f.plot().getWaves().at(0)->markChanged();
        const std::string answer = f.render();
        EXPECT_EQ(occurrences(answer, "class=\"wave\""), c.drawn);
    }
}

TEST(TriggerWaveTest, TheExportGivesEveryRecordWithItsTriggerTime) {
    TriggerFixture f;
    f.putRecords({1, 1});
    std::ostringstream out;
    f.plot().getWaves().at(0)->exportData(out);
    const std::string text = out.str();
    EXPECT_NE(text.find("% trigger 1000000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("% trigger 2000000\r\n"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "\r\n"), 2u + 2u * 5u) << text;
}

// A grid of 3 rows x 4 columns, 100 ticks apart from 200 ticks before each row's trigger (1e6 ticks times
// the row's number): row 1 filled in reverse, row 2 reached for its first two columns only. A cell holds
// R = (row + 1) / 10 + column / 100, inside the plot's starting range.
void putGrid(TriggerFixture& f) {
    constexpr uint32_t rows = 3;
    constexpr uint32_t cols = 4;
    constexpr int64_t delay = -200;
    auto records = boost::make_shared<qoData<qoDemodSample>>(1);
    auto history = boost::make_shared<qoData<qoWaveProperty>>(1);
    records->clockBase = 1.0 / 60e6;
    records->addChunks(1);
    qoDataChunk<qoDemodSample>& grid = records->lastDataChunk();
    grid.data.resize(rows * cols);
    for (uint32_t r = 0; r < rows; ++r) {
        const int64_t trigger = 1000000 * (r + 1);
        for (uint32_t i = 0; i < (r == 2 ? 2 : cols); ++i) {
            qoDemodSample& cell = grid.data[r * cols + (r == 1 ? cols - 1 - i : i)];
            cell.timestamp = static_cast<uint64_t>(trigger + delay + 100 * i);
            cell.x = 0.1 * (r + 1) + 0.01 * i;
            cell.y = 0.0;
        }
        grid.trigger = static_cast<uint64_t>(trigger);
    }
    auto header = boost::make_shared<ChunkHeaderSWTrigger>();
    header->rows = rows;
    header->cols = cols;
    header->timeStamp = static_cast<int64_t>(grid.trigger) + delay;
    grid.extraHeader = header;
    history->addChunks(1);
    qoWaveProperty entry;
    entry.status = 1;
    history->lastDataChunk().data.push_back(entry);
    f.module().results["/dev1001/demods/0/sample"] = records;
    f.module().results["/history"] = history;
}

// Each row of a grid was filled after a trigger of its own: it is drawn and exported as a record of that
// trigger, its cells in time order, the cells no trigger reached left out.
TEST(TriggerWaveTest, AGridIsDrawnAndExportedRowByRowEachAgainstItsOwnTrigger) {
    TriggerFixture f;
    putGrid(f);
    f.plot().getWaves().at(0)->markChanged();
    EXPECT_EQ(occurrences(f.render(), "class=\"wave\""), 3u);

    std::ostringstream out;
    f.plot().getWaves().at(0)->exportData(out);
    std::istringstream text(out.str());
    std::vector<std::pair<uint64_t, std::vector<std::pair<double, double>>>> rows;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("% trigger ", 0) == 0) {
            rows.push_back({std::stoull(line.substr(10)), {}});
        } else if (!line.empty() && line[0] != '%' && !rows.empty()) {
            std::replace_if(line.begin(), line.end(), [](char c) { return c == ';' || c == ','; }, ' ');
            std::istringstream values(line);
            double t = 0.0;
            double v = 0.0;
            values >> t >> v;
            rows.back().second.emplace_back(t, v);
        }
    }
    ASSERT_EQ(rows.size(), 3u) << out.str();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[r].first, 1000000u * (r + 1));
        ASSERT_EQ(rows[r].second.size(), r == 2 ? 2u : 4u);
        for (std::size_t i = 0; i < rows[r].second.size(); ++i) {
            EXPECT_NEAR(rows[r].second[i].first, (-200.0 + 100.0 * static_cast<double>(i)) / 60e6, 1e-12);
            EXPECT_NEAR(rows[r].second[i].second, 0.1 * static_cast<double>(r + 1) + 0.01 * static_cast<double>(i), 1e-12);
        }
    }
}

TEST(TriggerWaveTest, AWavePathIsCutAtItsFirstTriggerPart) {
    EXPECT_EQ(impl::triggerModuleNodePath("/module/t1/trigger/dev8/demods/0/sample"), "/dev8/demods/0/sample");
    EXPECT_EQ(impl::triggerModuleNodePath("/module/t1/trigger/dev8/trigger/0/lowpass"), "/dev8/trigger/0/lowpass");
    EXPECT_EQ(impl::triggerModuleNodePath("/dev8/demods/0/sample"), "/dev8/demods/0/sample");
}

}  // namespace
}  // namespace kelvor::test
