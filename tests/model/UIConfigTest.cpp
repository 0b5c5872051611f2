/*
 * Checks how the user interface configuration is read from XML and narrowed to a device: themes,
 * rules, ranges and preset groups. The constructor yields the generic part, which sessions reading
 * the same unchanged file share; loadDeviceConfig then adds the sections that apply to a detected
 * device to one session alone. Rule lookups go through both parts and shorten a dotted key from
 * its end until something matches. The tests write the file into a temporary folder, load it, and
 * compare what a session sees before and after a device is added.
 */
#include "DeviceTestSupport.hpp"
#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "model/UIConfig.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kelvor {
namespace {

// Theme 1 stands before theme 0, so falling back to the lowest index differs from falling back to
// the first entry. The spaces around dark.css must be trimmed, and the element that is no theme,
// the comment and the HSV colour passed over.
const std::string themes = R"(
  <themes>
    <csssavefile-ignored/>
    <theme index="1"><csssavefile> dark.css </csssavefile><colormap>
      <color format="RGBA"><red>1</red><green>0.5</green><blue>0</blue><alpha>1</alpha></color>
      <color format="HSV"><h>1</h></color>
    </colormap></theme>
    <theme index="0"><csssavefile>light.css</csssavefile><colormap>
      <!-- two colours -->
      <color format="RGBA"><red>0</red><green>0</green><blue>1</blue><alpha>1</alpha></color>
      <color format="RGBA"><red>0</red><green>1</green><blue>0</blue><alpha>0.5</alpha></color>
    </colormap></theme>
  </themes>)";

// For the RQLI device of the tests the sections with an empty type, RQ and RQLI apply, and KX2
// does not. Within them, elements rendered for IA or KX2 are dropped, as are the filter and the
// preset that need the feature imps, which the device lacks. $device$ becomes dev1234. The rule
// without a key and the preset group without a name are there to be passed over.
const std::string rulesAndDevices = R"(
  <rule data-qoconfig="demod-select" multiple="false"><option value="0">first</option></rule>
  <rule data-qoconfig="tree"><use-signals>1</use-signals><path-matcher>.*</path-matcher></rule>
  <rule><option value="x">keyless</option></rule>
  <device type="">
    <rule data-qoconfig="generic-device"><parametric-options>oscselect</parametric-options></rule>
  </device>
  <device type="KX2">
    <rule data-qoconfig="demod-select"><option value="kx2">kx2</option></rule>
  </device>
  <device type="RQ">
    <rule data-qoconfig="demod-select">
      <option value="$device$/demods/0" data-qodeviceoption-render="DEMODRQ" b="1">with MD</option>
      <option value="hidden" data-qodevicetype-render="IA">impedance only</option>
      <option value="off" disabled="TRUE">caps</option>
      <option value="off2" disabled="true">off</option>
      <predefined-filter name="f" feature="imps">impedance</predefined-filter>
      <predefined-filter>plain</predefined-filter>
      <predefined-filter name="all"/>
      <path-matcher data-qodevicetype-render="KX2">kx2 only</path-matcher>
      <ui-block name="inputs">
        <display><case value="1"><path>narrow1.html</path></case></display>
        <display mode="wide"><case value="1"><path>wide1.html</path></case><case value="1"><path>wide2.html</path></case></display>
      </ui-block>
    </rule>
    <range data-qoconfig="auxouts-signal-channel-select">
      <option value="demod-select">0</option><option feature="demods">1</option>
      <option feature="imps" data-qodevicetype-render="IA">2</option>
    </range>
    <range data-qoconfig="pid-inputsignal-channel-select"><option feature="oscs">0</option></range>
    <preset-group name="plots" default="a">
      <preset value="a" filter="ENABLED-DEMODS" columns="2"><signal><path>/$device$/demods/0/sample</path></signal></preset>
      <preset value="b" filter="enabled-imps" feature="imps"/>
      <preset value="c" data-qodevicetype-render="KX2"/>
    </preset-group>
    <preset-group default="x"/>
  </device>
  <device type="RQLI">
    <rule data-qoconfig="tree.sub"><path-matcher>rqli</path-matcher></rule>
  </device>)";

// Which rule wins: generic rules of longer keys, later entries, sections that apply to every instrument,
// and rules restricted to other instruments.
const std::string competingRules = R"(
  <rule data-qoconfig="plot"><parametric-options>generic plot</parametric-options></rule>
  <rule data-qoconfig="plot.style"><parametric-options>generic plot.style</parametric-options></rule>
  <rule data-qoconfig="axis.x"><parametric-options>generic axis.x</parametric-options></rule>
  <rule data-qoconfig="late"><parametric-options>generic late first</parametric-options></rule>
  <rule data-qoconfig="late"><parametric-options>generic late second</parametric-options></rule>
  <device type="RQLI">
    <rule data-qoconfig="plot"><parametric-options>RQLI plot</parametric-options></rule>
    <rule data-qoconfig="axis"><parametric-options>RQLI axis</parametric-options></rule>
    <rule data-qoconfig="order"><parametric-options>RQLI order</parametric-options></rule>
    <rule data-qoconfig="twice"><parametric-options>RQLI twice first</parametric-options></rule>
    <rule data-qoconfig="twice"><parametric-options>RQLI twice second</parametric-options></rule>
    <rule data-qoconfig="other" data-qodevicetype-render="IA">
      <parametric-options>IA only</parametric-options></rule>
  </device>
  <device type="">
    <rule data-qoconfig="order"><parametric-options>any order</parametric-options></rule>
  </device>
  <device type="KX2">
    <rule data-qoconfig="plot.style"><parametric-options>KX2 style</parametric-options></rule>
  </device>)";

std::string configText(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<config>" + body + "</config>";
}

class UIConfigTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        // The temporary stream closes with this statement, so whoever opens the returned path
        // finds the complete text.
        std::ofstream(folder.path() / name) << text;
        return folder.path() / name;
    }
    UIConfig load(const std::string& body) {
        return UIConfig(settings, write("config.xml", configText(body)));
    }

    // Members are built in the order they stand: folderText needs the folder, and settings needs
    // folderText. Moving settings up would read a string that is not yet constructed.
    test::TempFolder folder;
    const std::string folderText = folder.path().string();
    WebServerProperties settings{"127.0.0.1", {8006},     true, false, "127.0.0.1", 8005, folderText,
                                 folderText,  folderText, 0,    5};
    test::DetectedDevice rqli{test::readingsOf("RQLI", "MD", test::units("demods", 4))};
};

TEST_F(UIConfigTest, ThemesFallBackToTheLowestIndex) {
    const UIConfig config = load(themes);
    EXPECT_EQ(config.getThemeCssFile(1), "dark.css");
    EXPECT_EQ(config.getThemeColors(1).size(), 1u);
    EXPECT_DOUBLE_EQ(config.getThemeColors(1)[0].green, 0.5);
    // Neither 7 nor -1 is an index in the file, so theme 0 answers both times, although it comes
    // second there.
    EXPECT_EQ(config.getThemeCssFile(7), "light.css");
    EXPECT_DOUBLE_EQ(config.getThemeColors(-1)[1].alpha, 0.5);
}

TEST_F(UIConfigTest, BrokenFilesStopLoading) {
    const std::string rgba =
        "<color format=\"RGBA\"><red>0</red><green>0</green><blue>1</blue><alpha>1</alpha></color>";
    // Each body breaks one requirement: at least one theme, an RGBA colour in it, the themes
    // element, the index attribute, and an index that is a number. The last two carry a complete
    // colour, so that a missing one cannot raise in their place.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<themes/>", "The UI configuration defines no theme."},
        {"<themes><theme index=\"0\"><csssavefile>a</csssavefile><colormap/></theme></themes>",
         "Theme 0 of the UI configuration has no RGBA colour."},
        {"", "No such node (config.themes)"},
        {"<themes><theme><csssavefile>a</csssavefile><colormap>" + rgba + "</colormap></theme></themes>",
         "No such node (<xmlattr>.index)"},
        {"<themes><theme index=\"x\"><csssavefile>a</csssavefile><colormap>" + rgba +
             "</colormap></theme></themes>",
         "conversion of data to type \"i\" failed"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        try {
            load(body);
            // Reached when nothing was raised; without it, a body that loads would pass unnoticed.
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(UIConfig(settings, write("bad.xml", "<config><themes>")), std::exception);
    // The session's constructor reads the file of the resource folder.
    EXPECT_THROW(UIConfig{settings}, std::exception);
    write(UIConfig::fileName, configText(themes));
    EXPECT_EQ(UIConfig(settings).getThemeCssFile(0), "light.css");
}

TEST_F(UIConfigTest, GenericRulesAndDottedFallBack) {
    UIConfig config = load(themes + rulesAndDevices);
    const ConfigRule& select = config.getRule("demod-select");
    ASSERT_EQ(select.options.size(), 1u);
    EXPECT_EQ(select.options[0].label, "first");
    // The attribute itself sets the flag, not its text: this rule says false and gives true, while
    // the device's rule without the attribute gives false.
    EXPECT_TRUE(select.multiple);
    EXPECT_TRUE(config.getRule("tree").useSignals);
    EXPECT_EQ(&config.getRule("tree.sub.leaf"), &config.getRule("tree"));
    // Keys are cut at dots and not compared as prefixes, so tree2 does not reach tree. An unknown
    // or empty key gives an empty rule instead of an exception.
    EXPECT_TRUE(config.getRule("tree2").element.empty());
    EXPECT_TRUE(config.getRule("generic-device").element.empty());
    EXPECT_TRUE(config.getRule("").element.empty());
}

TEST_F(UIConfigTest, ReadingTheFileLogsItsNameAndEachGenericRule) {
    test::LogCapture log(logging::debug);
    // The file name is new in this test's folder, so the generic part is read here and not taken
    // from an earlier read.
    EXPECT_EQ(UIConfig(settings, write(UIConfig::fileName, configText(themes + rulesAndDevices))).getThemeCssFile(0),
              "light.css");
    const std::vector<std::string> expected = {"[debug] Loaded doRuzoConfig.xml.", "[debug] Found rule for: demod-select",
                                               "[debug] Found rule for: tree"};
    std::vector<std::string> read;
    for (const std::string& record : log.records()) {
        if (record.starts_with("[debug] Found rule for: ") || record.starts_with("[debug] Loaded ")) {
            read.push_back(record);
        }
    }
    EXPECT_EQ(read, expected);
}

TEST_F(UIConfigTest, DeviceSectionsReplaceGenericRulesAndAFilterWithoutExpressionShowsAll) {
    UIConfig config = load(themes + rulesAndDevices);
    config.loadDeviceConfig(rqli.device);

    const ConfigRule& select = config.getRule("demod-select");
    std::vector<std::string> options;
    for (const ConfigOption& option : select.options) {
        options.push_back(option.value + (option.disabled ? " disabled" : ""));
    }
    EXPECT_EQ(options, (std::vector<std::string>{"dev1234/demods/0", "off", "off2 disabled"}));
    // The filtering reaches the element tree itself, not just the parsed options. The render
    // condition is removed once it has been decided, while an unrelated attribute such as b stays.
    EXPECT_EQ(select.element.count("option"), 3u);
    EXPECT_FALSE(
        select.element.get_child("option").get_child("<xmlattr>").count("data-qodeviceoption-render"));
    EXPECT_EQ(select.element.get_child("option").get<std::string>("<xmlattr>.b"), "1");
    // Filter f needs the feature imps and is dropped. A filter without a name is called unknown,
    // and one without text gets an expression that matches any path.
    EXPECT_EQ(select.predefinedFilters,
              (std::vector<std::pair<std::string, std::string>>{{"unknown", "plain"}, {"all", ".*"}}));
    EXPECT_EQ(select.pathMatcher, "");
    EXPECT_FALSE(select.multiple);
    EXPECT_EQ(select.getUIBlock("inputs").narrowCases.at(1), "narrow1.html");
    // A display marked wide fills regularCases, one without a mode narrowCases. Two cases share
    // the value 1, and the later one, wide2.html, replaces the earlier.
    EXPECT_EQ(select.getUIBlock("inputs").regularCases.at(1), "wide2.html");
    EXPECT_THROW(select.getUIBlock("outputs"), QOException);
    EXPECT_EQ(config.getRule("generic-device").parametricOptions, "oscselect");
    EXPECT_EQ(config.getRule("tree.sub").pathMatcher, "rqli");
    EXPECT_EQ(config.getRule("tree.sub.x").pathMatcher, "rqli");

    const auto& auxouts = config.getRanges().at("auxouts-signal-channel-select");
    EXPECT_EQ(auxouts.size(), 2u);
    EXPECT_EQ(auxouts.at("1").feature, "demods");

    ASSERT_TRUE(config.hasPresetGroup("plots"));
    EXPECT_FALSE(config.hasPresetGroup(""));
    const PresetGroup& plots = config.getPresetGroup("plots");
    ASSERT_EQ(plots.presets.size(), 1u);
    EXPECT_EQ(plots.defaultPreset, "a");
    EXPECT_EQ(plots.presets[0].filter, "all");
    EXPECT_EQ(plots.presets[0].columns, 2);
    EXPECT_EQ(plots.presets[0].signals, (std::vector<std::string>{"/dev1234/demods/0/sample"}));
    // Unlike getRule, this raises for an unknown name, so hasPresetGroup has to be asked first.
    EXPECT_THROW(config.getPresetGroup("none"), std::out_of_range);
}

TEST_F(UIConfigTest, SelectsFedByRanges) {
    UIConfig config = load(themes + rulesAndDevices);
    config.loadDeviceConfig(rqli.device);
    const SessionRules rules{OptionalService<UIConfig>(&config), {}};
    const Device& device = rqli.device;

    // No rule has this key. Entry 0 of the range auxouts-signal-channel-select names demod-select
    // as its value, and the three options of that rule are what the select receives.
    const auto auxouts = device.createChannelSelectOptions(rules, "auxouts-channel-select", "");
    ASSERT_EQ(auxouts.size(), 3u);
    EXPECT_EQ(auxouts[0]->getValue(), "dev1234/demods/0");
    // Each select marks its selection on options of its own, never on the rule all sessions share.
    auxouts[0]->setSelected(true);
    EXPECT_FALSE(device.createChannelSelectOptions(rules, "auxouts-channel-select", "")[0]->isSelected());
    EXPECT_EQ(device.createSourceSelectOptions(config, {"demods", ""}).size(), 4u);
    EXPECT_TRUE(device.createSourceSelectOptions(config, {"", ""}).empty());
    EXPECT_EQ(getPidInputChannelSelectConfig(device, config, 0).size(), 0u);  // no oscillators listed
    // The range exists but has no entry 3, which gives an empty list; a range that is missing
    // altogether raises, as the next call shows.
    EXPECT_TRUE(getPidInputChannelSelectConfig(device, config, 3).empty());
    try {
        getPidOutputChannelSelectConfig(device, config, 0);
        ADD_FAILURE() << "a configuration without the output channels' range";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
    EXPECT_TRUE(device.createChannelSelectOptions(rules, "unknown-select", "").empty());
    EXPECT_EQ(device.createChannelSelectOptions(rules, "dev-presets", "").size(), 1u);
}

TEST_F(UIConfigTest, DeviceRulesWinWhereTheyWonBefore) {
    struct Case {
        std::string key;
        std::string generic;
        std::string withDevice;
    };
    // The key is tried whole, then cut at its last dot until a rule is found. For plot.style.line
    // the first hit is plot.style, where the RQLI has no rule, so the generic one wins over the
    // device's plot. plot.width first hits at plot, where both have a rule and the device goes
    // first. Between equal keys the later entry wins: order stands in the RQLI section and again
    // in the section for any device, which comes after it.
    const std::vector<Case> cases = {
        {"plot", "generic plot", "RQLI plot"},
        {"plot.width", "generic plot", "RQLI plot"},
        // At each cut of the key a rule of the device goes first; a generic rule of a longer cut before all.
        {"plot.style", "generic plot.style", "generic plot.style"},
        {"plot.style.line", "generic plot.style", "generic plot.style"},
        {"axis.x", "generic axis.x", "generic axis.x"},
        {"axis.y", "", "RQLI axis"},
        {"late", "generic late second", "generic late second"},
        {"twice", "", "RQLI twice second"},
        {"order", "", "any order"},
        {"other", "", ""},
        {"unknown.key", "", ""},
    };
    // The same text is loaded twice and one copy gets no device, so each key shows both answers,
    // and loading the device must leave the other copy as it was.
    const UIConfig generic = load(themes + competingRules);
    UIConfig withDevice = load(themes + competingRules);
    withDevice.loadDeviceConfig(rqli.device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(generic.getRule(c.key).parametricOptions, c.generic);
        EXPECT_EQ(withDevice.getRule(c.key).parametricOptions, c.withDevice);
    }
}

TEST_F(UIConfigTest, SessionsShareTheGenericPartAndKeepTheirDevicesApart) {
    const std::filesystem::path file = write("config.xml", configText(themes + rulesAndDevices));
    UIConfig first(settings, file);
    UIConfig second(settings, file);
    // Equal addresses show that both sessions look into one generic part, so adding a device to a
    // session must not alter it.
    EXPECT_EQ(&first.getRule("tree"), &second.getRule("tree"));
    EXPECT_EQ(&first.getThemeColors(0), &second.getThemeColors(0));

    first.loadDeviceConfig(rqli.device);
    EXPECT_EQ(first.getRule("tree.sub").pathMatcher, "rqli");
    EXPECT_EQ(second.getRule("tree.sub").pathMatcher, ".*");
    EXPECT_EQ(second.getRule("demod-select").options.at(0).label, "first");
    EXPECT_TRUE(second.getRule("generic-device").element.empty());
    EXPECT_FALSE(second.hasPresetGroup("plots"));
    EXPECT_TRUE(second.getRanges().empty());

    const test::DetectedDevice kx2{test::readingsOf("KX2LI", "", test::units("demods", 4))};
    second.loadDeviceConfig(kx2.device);
    EXPECT_EQ(second.getRule("demod-select").options.at(0).value, "kx2");
    EXPECT_EQ(first.getRule("demod-select").options.at(0).value, "dev1234/demods/0");
    EXPECT_EQ(second.getRule("tree.sub").pathMatcher, ".*");
    EXPECT_FALSE(second.hasPresetGroup("plots"));
    EXPECT_TRUE(second.getRanges().empty());
    EXPECT_TRUE(first.hasPresetGroup("plots"));
    EXPECT_EQ(first.getRanges().size(), 2u);

    // A second device of the session adds to the first one's rules, as the first added to the generic ones.
    first.loadDeviceConfig(kx2.device);
    // The rule loaded last wins, so demod-select now comes from the KX2. Its section has no
    // tree.sub, and the one from the RQLI stays in force.
    EXPECT_EQ(first.getRule("demod-select").options.at(0).value, "kx2");
    EXPECT_EQ(first.getRule("tree.sub").pathMatcher, "rqli");
}

TEST_F(UIConfigTest, TheGenericPartIsReadAgainOnlyWhenTheFileChanges) {
    const std::filesystem::path file = write("config.xml", configText(themes + rulesAndDevices));
    // Moves the file's time ahead of what its last write gave, so the change is noticed even if
    // two writes fall within one tick of the clock. The steps grow from 2 to 4 to 6 seconds to
    // keep each time later than the one before.
    const auto laterTime = [&file](int seconds) {
        std::filesystem::last_write_time(
            file, std::filesystem::last_write_time(file) + std::chrono::seconds(seconds));
    };
    // Sized before the threads start: each thread fills a slot of its own, and the references stay
    // valid because the vector does not grow.
    std::vector<std::shared_ptr<const GenericUIConfig>> read(8);
    {
        // A jthread joins on destruction, so the end of this block waits for the readers and the
        // comparison below sees filled slots.
        std::vector<std::jthread> readers;
        for (auto& each : read) {
            readers.emplace_back([&each, &file] { each = GenericUIConfig::shared(file); });
        }
    }
    for (const auto& each : read) {
        EXPECT_EQ(each, read.front());
    }

    write("config.xml",
          configText(themes + R"(<rule data-qoconfig="tree"><path-matcher>new</path-matcher></rule>)"));
    laterTime(2);
    const auto rewritten = GenericUIConfig::shared(file);
    // The slots still hold the old object, so the new one cannot land on the same address and pass
    // for it.
    EXPECT_NE(rewritten, read.front());
    EXPECT_EQ(UIConfig(settings, file).getRule("tree").pathMatcher, "new");
    // Sessions that took the earlier read keep it whole.
    EXPECT_EQ(read.front()->findRule("tree")->pathMatcher, ".*");

    // Within the clock's resolution a rewrite may keep the time: the size tells.
    const auto time = std::filesystem::last_write_time(file);
    // With the old time put back below, the length is what is left to give the change away: newer
    // is two letters longer than new.
    write("config.xml",
          configText(themes + R"(<rule data-qoconfig="tree"><path-matcher>newer</path-matcher></rule>)"));
    std::filesystem::last_write_time(file, time);
    EXPECT_EQ(GenericUIConfig::shared(file)->findRule("tree")->pathMatcher, "newer");

    // A broken file raises for every reader until it is mended.
    write("config.xml", "<config><themes>");
    laterTime(4);
    EXPECT_THROW(GenericUIConfig::shared(file), std::exception);
    // The second call shows that after a failure neither an empty result nor the last good read is
    // handed out.
    EXPECT_THROW(GenericUIConfig::shared(file), std::exception);
    write("config.xml", configText(themes));
    laterTime(6);
    EXPECT_EQ(GenericUIConfig::shared(file)->themeOrFirst(0).cssSaveFile, "light.css");
}

}  // namespace
}  // namespace kelvor
