// The plot math panel as the page drives it: rows added and removed through its paths and commands, the
// table body's fragments, the text download, the netlink address and the settings.
#include "PlotMathFixture.hpp"
#include "base/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// Each test builds its own PlotMathFixture, acts as the page by writing subscription paths or
// calling the panel, and then checks the rendered fragments, the rows or the published strings.
// Values placed with subscription.set() wait for passes() before they are checked, which lets a
// test put several of them into one batch. Where a row has to show a measured value, the order is
// feed(), render() and passes(), since rendering publishes the results and the passes bring them
// to the rows. countOf() is mostly used to count row tags in an answer.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count separately:
    // "aa" is found twice in "aaa". An empty part gives text.size() + 1 and the loop still ends.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(PlotMathTest, RowsGetIdsThatAreNeverReusedAndReachThePageInOrder) {
    PlotMathFixture f;
    // Rendering before any row exists uses up the full body a new page gets. Without this call the
    // rows added below would arrive inside a "replace" and the append checks would fail.
    const std::string first = f.render();
    EXPECT_NE(first.find("<data childid=\"t1plotplotmathbody\" type=\"replace\">"), std::string::npos)
        << "a new page gets the whole (empty) body";
    EXPECT_NO_THROW(parseFragments(first));

    // The same selector and operation twice is allowed: duplicates are not merged, and each call
    // gets its own id.
    f.addRow(1, 2);
    f.addRow(1, 2);
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"t1plotplotmathr0", "t1plotplotmathr1"}));
    const std::string appended = f.render();
    const auto append = appended.find("<data childid=\"t1plotplotmathbody\" type=\"append\">");
    ASSERT_NE(append, std::string::npos) << appended;
    EXPECT_EQ(countOf(appended, "<tr class=\"selectable\""), 2u);
    EXPECT_NE(appended.find("<td id=\"t1plotplotmathr0sig\">Cursor Area</td>"), std::string::npos);
    EXPECT_NE(appended.find("<td class=\"innertext\" id=\"t1plotplotmathr1desc\">Cursor Area Average</td>"),
              std::string::npos);
    // The rows' cells fill in after their rows exist on the page.
    const auto description = appended.find("<data childid=\"t1plotplotmathr0desc\"");
    // npos is the largest std::size_t, so without this assertion a missing description would pass
    // the order check below.
    ASSERT_NE(description, std::string::npos) << appended;
    EXPECT_LT(append, description);
    EXPECT_NO_THROW(parseFragments(appended));

    // A removal and an addition in one pass: the new row is appended before the old one goes.
    f.removeRows("t1plotplotmathr0,nosuchrow");
    f.addRow(1, 0);
    // Number 0 is free again at this point, yet the new row takes 2. An id the page may still hold
    // therefore never names another row.
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"t1plotplotmathr1", "t1plotplotmathr2"}));
    const std::string both = f.render();
    const auto appendAt = both.find("type=\"append\"");
    const auto removeAt = both.find("<data childid=\"t1plotplotmathr0\" type=\"remove\"></data>");
    ASSERT_NE(appendAt, std::string::npos) << both;
    ASSERT_NE(removeAt, std::string::npos) << both;
    EXPECT_LT(appendAt, removeAt);
    // Only r2 travels in this answer. r1 is already on the page and is not sent a second time.
    EXPECT_EQ(countOf(both, "<tr class=\"selectable\""), 1u);

    // Unknown ids change no row but still ask the waves to look again.
    f.updates->changes.clear();
    // The counters were cleared just before, so the additions and removals above cannot satisfy
    // the check on the update path.
    f.removeRows("t1plotplotmathr7");
    EXPECT_EQ(f.rowIds().size(), 2u);
    EXPECT_GE(f.updates->changes["/local/t1plot/math/update"], 1);

    // A full mark (the page drew the figure anew) sends the whole body again.
    f.figure->markChanged();
    const std::string whole = f.render();
    EXPECT_NE(whole.find("<data childid=\"t1plotplotmathbody\" type=\"replace\">"), std::string::npos);
    // The two rows are the survivors r1 and r2, both already sent once as appended rows.
    EXPECT_EQ(countOf(whole, "<tr class=\"selectable\""), 2u);
}

// A slow page sends the selector, the operation and the click of Add in one batch, and the pass tells
// "math/add" before "math/operationsel" and "math/signalsel": the row is the one chosen in that batch.
TEST(PlotMathTest, AddTakesTheChoiceMadeInItsOwnBatch) {
    PlotMathFixture f;
    f.render();
    f.session.subscription.set("/local/t1plot/math/signalsel", int64_t{1});
    f.session.subscription.set("/local/t1plot/math/operationsel", int64_t{2});
    f.session.subscription.set("/local/t1plot/math/add", int64_t{1});
    // No pass runs between the three sets. A pass after each one would deliver the choices ahead
    // of the click, and the order this test is about would not occur.
    f.passes();
    ASSERT_EQ(f.rowIds().size(), 1u);
    const std::string added = f.render();
    EXPECT_NE(added.find("<td id=\"t1plotplotmathr0sig\">Cursor Area</td>"), std::string::npos) << added;
    // Operations count from zero within the selector's table: for the cursor area 0 is the
    // minimum, 1 the maximum and 2 the average.
    EXPECT_NE(added.find("<td class=\"innertext\" id=\"t1plotplotmathr0desc\">Cursor Area Average</td>"),
              std::string::npos)
        << added;
}

TEST(PlotMathTest, AddAllOffersEveryPropertyButTheCount) {
    struct Case {
        int64_t selector;
        std::vector<std::string> descriptions;
    };
    // The vectors are compared in order, so a case fixes the sequence of the rows as well as their
    // set. Selector 6 has no operations and must add nothing.
    const std::vector<Case> cases = {
        {1, {"Cursor Area Minimum", "Cursor Area Maximum", "Cursor Area Average",
             "Cursor Area Standard Deviation (unbiased)",
             "Total harmonic distortion of wave between the vertical cursors"}},
        {5, {"Average of histogram", "Standard Deviation of histogram (unbiased)"}},
        {4, {"Peak 1 position", "Peak 2 position", "Peak 3 position", "Peak 4 position", "Peak 5 position",
             "Peak 1 height", "Peak 2 height", "Peak 3 height", "Peak 4 height", "Peak 5 height"}},
        {6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // A fresh fixture for each selector keeps the rows of the previous case out of the list.
        PlotMathFixture f;
        f.addAll(c.selector);
        std::vector<std::string> descriptions;
        for (const auto& row : f.panel->getRows()) {
            descriptions.push_back(f.session.subscription.getString("/local/" + row->getId() + "/description"));
        }
        EXPECT_EQ(descriptions, c.descriptions);
    }
}

TEST(PlotMathTest, RefusedRowsAreLoggedAndNotMade) {
    PlotMathFixture f;
    // Capturing starts after the fixture is built, so records from its construction are not among
    // those compared.
    LogCapture log(logging::warning);
    // The three calls fail for different reasons: an operation index outside the table, an empty
    // wave path and a selector without operations. The last one leaves two records, the warning
    // about the selector and then the error that index 0 doesn't exist, so four calls give five
    // expected lines.
    f.panel->addRow(1, 6, PlotMathFixture::kSignal);
    f.panel->addRow(1, 0, "");
    f.panel->addRow(6, 0, PlotMathFixture::kSignal);
    f.removeRows("");
    EXPECT_TRUE(f.panel->getRows().empty());
    const std::vector<std::string> expected = {
        "[error] Operation with index 6 doesn't exist",
        "[error] No active wave path provided",
        "[warning] Not defined requested options for math selector \"6\"",
        "[error] Operation with index 0 doesn't exist",
        "[error] No data for row selection provided!",
    };
    std::vector<std::string> records = log.records();
    // Records that match no expected line are dropped, so unrelated warnings do no harm. Order and
    // repetition still count: an expected line logged twice fails the comparison.
    std::erase_if(records, [&](const std::string& line) {
        return std::find(expected.begin(), expected.end(), line) == expected.end();
    });
    EXPECT_EQ(records, expected);
}

TEST(PlotMathTest, SwitchingTheOperationRebindsTheCells) {
    PlotMathFixture f;
    f.addRow(3, 0);
    ASSERT_EQ(f.panel->getRows().size(), 1u);
    // The id is kept as a copy because the row itself is removed at the end of the test.
    const std::string row = f.panel->getRows().front()->getId();
    // Results are published under the plot, by kind of range and then by signal, and not under the
    // row. Rows with the same selector and signal therefore listen to the same paths.
    const std::string base = "/local/t1plotp0/math/wave" + std::string(PlotMathFixture::kSignal);
    EXPECT_TRUE(f.session.subscription.hasCallbacks(base + "/min/value"));
    EXPECT_EQ(f.session.subscription.getString("/local/" + row + "/description"), "Minimum of displayed wave");

    f.updates->changes.clear();
    f.write("/local/" + row + "/pmathrowopsel", int64_t{1});
    // The old path has to lose its callback; otherwise a later minimum could still be delivered to
    // a cell that now shows the maximum.
    EXPECT_FALSE(f.session.subscription.hasCallbacks(base + "/min/value"));
    EXPECT_TRUE(f.session.subscription.hasCallbacks(base + "/max/value"));
    EXPECT_TRUE(f.session.subscription.hasCallbacks(base + "/max/unit"));
    EXPECT_EQ(f.session.subscription.getString("/local/" + row + "/description"), "Maximum of displayed wave");
    EXPECT_GE(f.updates->changes["/local/t1plot/math/update"], 1);

    // An index beyond the table keeps the binding.
    f.write("/local/" + row + "/pmathrowopsel", int64_t{17});
    EXPECT_TRUE(f.session.subscription.hasCallbacks(base + "/max/value"));
    // The stored index stays 1 as well, so the row's state and its bound paths still agree after
    // the refused 17.
    EXPECT_EQ(f.panel->getRows().front()->getPropertyIndex(), 1u);

    // The points cell follows the count the wave publishes; a removed row listens to nothing any more.
    EXPECT_TRUE(f.session.subscription.hasCallbacks(base + "/count"));
    // Removal has to release both kinds of binding: the one that moves with the operation and the
    // one on the count, which the switch left alone.
    f.removeRows(row);
    EXPECT_FALSE(f.session.subscription.hasCallbacks(base + "/max/value"));
    EXPECT_FALSE(f.session.subscription.hasCallbacks(base + "/count"));
}

TEST(PlotMathTest, TheTextDownloadQuotesFieldsThatHoldTheDelimiter) {
    struct Case {
        const char* delimiter;
        const char* header;
        const char* line;  // the row's line up to the value
    };
    // No header name contains a blank, comma or semicolon, so the header is never quoted. With a
    // blank as delimiter "Cursor Area" needs quotes while "Avg" stays bare.
    const std::vector<Case> cases = {
        {",", "Source,Operation,Value,Unit,#,Description,Node\r\n", "Cursor Area,Avg,"},
        {";", "Source;Operation;Value;Unit;#;Description;Node\r\n", "Cursor Area;Avg;"},
        // Blanks in the texts: those fields are quoted, and a reader keeps the seven columns.
        {" ", "Source Operation Value Unit # Description Node\r\n", "\"Cursor Area\" Avg "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delimiter);
        PlotMathFixture f;
        f.write("/local/csvdelimiter", std::string(c.delimiter));
        f.addRow(1, 2);
        f.feed({0.25, 0.5, 0.75, 1.0});
        f.write("/local/t1plotp0/cursor/vert/0", -1.0);
        f.write("/local/t1plotp0/cursor/vert/1", 0.0);
        // Rendering computes and publishes the values, and the passes hand them to the row. A
        // download taken before both steps would not yet carry the results.
        f.render();
        f.passes();
        const std::string text = f.download();
        const auto header = text.find(c.header);
        ASSERT_NE(header, std::string::npos) << text;
        // rfind() with position 0 can match only at the start of the text, which makes it a prefix
        // test. The time itself varies and is left out of the comparison.
        EXPECT_EQ(text.rfind("% Module: Math, ID: t1plotplotmath\r\n% Device: dev1234\r\n% Time: ", 0), 0u) << text;
        const std::string line = text.substr(header + std::string(c.header).size());
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        // Value, unit, then the number of samples between the cursors.
        const std::string count = std::to_string(
            f.session.subscription.getInt("/local/t1plotp0/math/cursorarea" + std::string(PlotMathFixture::kSignal) + "/count"));
        EXPECT_NE(count, "0");
        // Delimiters on both sides pin whole fields: with a comma and three samples the text
        // searched for is ",V,3,".
        EXPECT_NE(line.find(std::string(c.delimiter) + "V" + c.delimiter + count + c.delimiter), std::string::npos)
            << line;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    }
    // A row added while the count stays as it is carries it too; a field with quotes and the delimiter.
    PlotMathFixture f;
    f.addRow(1, 2);
    f.feed({0.25, 0.5, 0.75, 1.0});
    f.write("/local/t1plotp0/cursor/vert/0", -1.0);
    f.render();
    f.passes();
    // The first row has already received the count, and the new row does not change it. No further
    // change would be announced, so the row must pick up the current value when it is added.
    f.addRow(1, 1);
    f.render();
    f.passes();
    EXPECT_EQ(countOf(f.download(), ",V,3,"), 2u) << f.download();
    // The alias holds quotes and a comma. The field is wrapped in quotes and each inner quote is
    // doubled, so Demod "1", X becomes "Demod ""1"", X". Node is the last column, hence the line
    // end right after it.
    f.session.subscription.set("/local/t1plotp0" + std::string(PlotMathFixture::kSignal) + "/nodealias",
                               std::string("Demod \"1\", X"));
    f.passes();
    const std::string text = f.download();
    EXPECT_NE(text.find(",\"Demod \"\"1\"\", X\"\r\n"), std::string::npos) << text;
}

TEST(PlotMathTest, TheNetlinkAddressNamesPanelSessionAndToken) {
    PlotMathFixture f;
    f.session.subscription.set("/local/webserver/ipaddress", std::string("127.0.0.1"));
    f.session.subscription.set("/local/webserver/port", int64_t{8006});
    f.session.subscription.set("/local/sessionid", std::string("7"));
    f.session.subscription.set("/local/sessiontoken", std::string("abc123"));
    f.passes();
    // The address is expected with numeric character references: 58 is the colon, 47 the slash, 63
    // the question mark and 38 the ampersand. The colon before the port stays a plain character.
    const std::string url =
        "http&#58;&#47;&#47;127.0.0.1:8006/netlink&#63;id=t1plotplotmath&#38;qoSessionId=7&#38;qoSessionToken=abc123";
    EXPECT_EQ(f.panel->getNetlinkUrl(), url);
    f.write("/local/t1plot/math/setnetlink", int64_t{1});
    EXPECT_EQ(f.session.subscription.getString("/local/actiondialog/netlink"), url);
    EXPECT_EQ(f.session.subscription.getInt("/local/actiondialog/mode"), 1);
    // Confirming has to reset both the dialog mode and the command path, so that the next click is
    // again a change from 0 to 1.
    f.write("/local/actiondialog/confirm", int64_t{1});
    EXPECT_EQ(f.session.subscription.getInt("/local/t1plot/math/setnetlink"), 0);
    EXPECT_EQ(f.session.subscription.getInt("/local/actiondialog/mode"), 0);
}

TEST(PlotMathTest, SettingsRoundTripRetargetingDeviceAndFigure) {
    PlotMathFixture f;
    f.addRow(1, 3);
    f.addRow(4, 7);
    f.write("/local/t1plot/pmath/siunits", int64_t{1});
    boost::property_tree::ptree saved;
    f.figure->save(saved);
    EXPECT_EQ(saved.get<std::string>("prefixedUnits"), "true");
    // The device name is saved as a placeholder, which lets the same settings load for a figure on
    // another device.
    EXPECT_EQ(saved.get<std::string>("plotmath.math0.wave"), "/${dev}/demods/0/sample.r");
    EXPECT_EQ(saved.get<int>("plotmath.math1.signal"), 4);
    EXPECT_EQ(saved.get<int>("plotmath.math1.operation"), 7);

    // Loading into a second fixture shows that the rows come from the saved tree alone and not
    // from state left in the first panel.
    PlotMathFixture other;
    other.panel->load(saved, 5);
    other.passes();
    ASSERT_EQ(other.panel->getRows().size(), 2u);
    EXPECT_EQ(other.panel->getRows()[1]->getSelector(), 4);
    EXPECT_EQ(other.panel->getRows()[1]->getPropertyIndex(), 7u);
    // On loading, the placeholder is filled with the device of the receiving fixture, so the
    // stored path is complete again.
    EXPECT_EQ(other.panel->getRows()[0]->getSignalPath(), "/dev1234/demods/0/sample.r");
    EXPECT_EQ(other.session.subscription.getInt("/local/t1plot/pmath/siunits"), 1);
    const std::string shown = other.render();
    EXPECT_EQ(countOf(shown, "<tr class=\"selectable\""), 2u) << "loaded rows reach the page";

    // A path under the figure's own folder moves with the figure; a non-numeric operation is refused.
    boost::property_tree::ptree local;
    local.put("plotmath.math0.signal", "0");
    local.put("plotmath.math0.operation", "0");
    local.put("plotmath.math0.wave", "/${tab}/mine");
    local.put("plotmath.math1.signal", "0");
    // An empty operation drops its whole entry, so of math0 and math1 only the first becomes a
    // row.
    local.put("plotmath.math1.operation", "");
    local.put("plotmath.math1.wave", "/${tab}/skipped");
    PlotMathFixture third;
    third.panel->load(local, 5);
    ASSERT_EQ(third.panel->getRows().size(), 1u);
    EXPECT_EQ(third.panel->getRows()[0]->getSignalPath(), "/t1plot/mine");
    boost::property_tree::ptree resaved;
    third.panel->save(resaved);
    // Saving turns the figure's own folder back into the placeholder: /t1plot/mine is written as
    // it was read.
    EXPECT_EQ(resaved.get<std::string>("plotmath.math0.wave"), "/${tab}/mine");
    local.put("plotmath.math1.operation", "two");
    // An empty operation is passed over quietly, but text that is no number makes load() throw, so
    // callers have to expect both outcomes.
    EXPECT_THROW(third.panel->load(local, 5), std::exception);
}

}  // namespace
}  // namespace kelvor::test
