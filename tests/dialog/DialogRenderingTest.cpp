/*
 * Renders settings rows, device rows and table heads of the dialog and compares the text with
 * golden files. Each test fills a row and a render state by hand, calls the renderer, wraps the
 * result as a replacement fragment where the golden file holds one, and passes it to expectGolden.
 * Names, statuses and comments contain markup characters, so missing escaping shows up as a
 * difference.
 */
#include "dialog/DialogRendering.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kelvor {
namespace {

// Texts from outside carry every character XHTML must escape.
const std::string hostile = "<&\"'>";

// Compares with tests/dialog/golden/<name>; KELVOR_UPDATE_GOLDEN=1 writes the file instead.
void expectGolden(const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    const std::string path = test::sourceDir().string() + "/tests/dialog/golden/" + name;
    // Only the variable's presence counts, so setting it to 0 also rewrites the file. The text is
    // then read back and matches, which means an update run cannot reveal a wrong rendering.
    if (std::getenv("KELVOR_UPDATE_GOLDEN") != nullptr) {
        // The temporary stream is closed at the end of this statement, so the read below sees the
        // full file.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file reads as empty text, so the comparison fails for any non-empty rendering.
    std::ifstream in(path, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}

DeviceRules renderingRules(bool localOnly, std::string currentHost) {
    DeviceRules rules;
    rules.discovery = true;
    rules.localOnly = localOnly;
    rules.currentHost = std::move(currentHost);
    // Reads the member because the parameter has just been moved from. An empty host leaves the
    // port empty too, so no current server is set.
    rules.currentPort = rules.currentHost.empty() ? "" : "8004";
    rules.currentApiLevel = 6;
    rules.listAddresses = [](std::uint32_t, std::uint32_t) { return std::vector<LocalAddress>{}; };
    rules.ownServerPort = 8004;
    return rules;
}

DeviceRow row(const std::string& id, bool available, bool connected) {
    DeviceRow made("dev" + hostile, "KX2" + hostile, "", "status " + hostile, "", available, connected, "");
    // The constructor takes no id, yet the renderer and replaceFragment need one.
    made.id = id;
    return made;
}

class DialogRenderingTest : public ::testing::Test {
protected:
    // The modification time is rendered as a date; without a fixed zone the golden text would
    // depend on the machine running the test.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_F(DialogRenderingTest, SettingsRowAndHead) {
    SettingsFileRow settings{
        "sdsr_0", true, false, "stem", "name " + hostile, 1700000000, "comment " + hostile};
    expectGolden("settings_row.xhtml", renderSettingsRow(settings));
    expectGolden("settings_head.xhtml",
                 replaceFragment("dialogSettingsHeader",
                                 tablePartContent("thead", "dialogSettingsHeader",
                                                  renderSettingsHeadRow(TableSort{2, "ascending"}))));
    // A negative time leaves the cell empty.
    settings.modified = -1;
    EXPECT_NE(renderSettingsRow(settings).find("<td></td>"), std::string::npos) << "no date before 1970";
}

TEST_F(DialogRenderingTest, DeviceRowsOfEachKind) {
    DeviceRenderState state{renderingRules(false, "10.0.0.5"), "qoDataServer", ""};

    DeviceRow single = row("sddr_0", true, false);
    single.entries.emplace_back("10.0.0.5", 8004, 6, "", std::vector<std::string>{"USB"});
    single.selectEntry(0);
    expectGolden("device_row_single.xhtml", renderDeviceRow(single, state));

    DeviceRow several = row("sddr_1", true, false);
    several.selected = true;
    several.entries.emplace_back("127.0.0.1", 8004, 6, "", std::vector<std::string>{"USB", "1GbE"});
    several.entries.emplace_back("10.0.0.5", 8004, 6, "", std::vector<std::string>{"USB", "1GbE"});
    // Index 1 is the entry of the current server; the interface follows, since selecting may
    // replace it.
    several.selectEntry(1);
    several.interface = "1GbE";
    expectGolden("device_row_several.xhtml", renderDeviceRow(several, state));

    DeviceRow connected = row("sddr_2", true, true);
    connected.entries.emplace_back("10.0.0.5", 8004, 6, "1GbE", std::vector<std::string>{"USB", "1GbE"});
    // Takes 1GbE from the entry's connection interface, so the row needs no interface of its own.
    connected.selectEntry(0);
    expectGolden("device_row_connected.xhtml", renderDeviceRow(connected, state));

    DeviceRow readOnly = row("sddr_3", false, false);
    readOnly.entries.emplace_back("10.0.0.5", 8004, 6, "", std::vector<std::string>{"USB", "1GbE"});
    readOnly.selectEntry(0);
    expectGolden("device_row_readonly.xhtml", renderDeviceRow(readOnly, state));

    DeviceRow hidden = row("sddr_4", true, false);
    hidden.entries.emplace_back("10.9.9.9", 8004, 6, "", std::vector<std::string>{"USB"});
    // A filtered row renders as empty text, but its fragment is still produced under the row's id,
    // so that a row already on the page can be replaced.
    EXPECT_EQ(renderDeviceRow(hidden, state), "");
    expectGolden("device_row_hidden_fragment.xhtml",
                 replaceFragment(hidden.id, rowContent(renderDeviceRow(hidden, state))));
}

TEST_F(DialogRenderingTest, DeviceHeadWithDiscoveryOffAndOn) {
    DeviceRenderState off;
    off.serverType = "qoDataServer";
    expectGolden("device_head_discovery_off.xhtml",
                 replaceFragment("dialogDevicesHeader",
                                 tablePartContent("thead", "dialogDevicesHeader",
                                                  renderDeviceHeadRow(TableSort{5, "descending"}, off))));
    DeviceRenderState on{renderingRules(true, ""), "qoDataServer", "tooltip " + hostile};
    // The hostile sort direction is neither of the two known words and must still not break the
    // markup.
    expectGolden("device_head_discovery_on.xhtml",
                 replaceFragment("dialogDevicesHeader",
                                 tablePartContent("thead", "dialogDevicesHeader",
                                                  renderDeviceHeadRow(TableSort{1, hostile}, on))));
}

}  // namespace
}  // namespace kelvor
