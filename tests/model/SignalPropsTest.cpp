/*
 * Checks how a rule table read from XML turns a node path, or a path with a signal name, into
 * display texts, numbers, limits and signal lists. The fixture writes a small rule file, builds a
 * table from it and sets a device, and its tests look up paths and compare the answers with the
 * rules. A looked-up node stays cached with the device of its first lookup, so the order of
 * setDevice and getNodeProps matters. The later tests feed in broken or tiny files, try the number
 * and path parsers, and hold the rule file of the source tree against expected names, units and
 * ranges.
 */
#include "model/SignalProps.hpp"
#include "support/CheckoutPaths.hpp"

#include "model/DynamicUnit.hpp"

#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// The demod sample rule stands before the broader one for other demod nodes, signal r is defined
// in two groups with different device conditions, and two default rules compete, so the tests can
// tell which entry wins. The run of spaces in the first display text comes back as a single one.
constexpr const char* kRules = R"xml(<?xml version="1.0"?>
<signalProps>
  <!-- comments are dropped -->
  <branchRule match="/dev[0-9]+/demods/([0-9]+)/sample">
    <display>Demod   ${p1+1}</display>
    <group>Demod</group>
    <unitCalcSelector>DEMOD</unitCalcSelector>
    <featureIndex>${p1}</featureIndex>
    <bw>1</bw>
    <dataType>double</dataType>
    <limit><unit scaling="RAD2DEG">deg</unit><pmin/><pmax>2.5</pmax><mapping>log</mapping></limit>
    <signalGroup>
      <signalRule name="x" index="3"><display>Demod ${p1+1} X</display><power>1</power>
        <sweeperReferenceType>COMPLEX_X</sweeperReferenceType>
        <limit><label>X</label><unit>V</unit><mapping>DB</mapping></limit></signalRule>
      <signalRule name="r" devicetype="KX2"><display>R</display></signalRule>
      <signalRule name="theta" deviceoption="MF&amp;!PID"/>
      <signalRule name="auxin0" module="scope"><display>Aux In 1</display></signalRule>
      <other name="ignored"/>
    </signalGroup>
    <signalGroup>
      <signalRule name="r"><display>second r</display></signalRule>
      <signalRule name="y" index="nope"><noSkip>1</noSkip><scopeIndex>-12</scopeIndex></signalRule>
    </signalGroup>
  </branchRule>
  <leafRule match="/dev[0-9]+/demods/[0-9]+/.*"><display>other demod node</display>
    <dataType>int</dataType></leafRule>
  <branchRule match="/demods/([0-9]+)"><display>bare ${p1}</display></branchRule>
  <defaultNodeRule match="never"><display>first default</display></defaultNodeRule>
  <defaultNodeRule><display>node ${p0+1}</display><noSkip>true</noSkip><dataType>text</dataType>
  </defaultNodeRule>
  <somethingElse/>
</signalProps>
)xml";

class SignalPropsTest : public ::testing::Test {
protected:
    SignalPropsTest() {
        // The unnamed stream closes at the end of this statement, so the rules are completely on
        // disk before the table reads them.
        std::ofstream(folder_.path() / "qoSignalProps.xml") << kRules;
        props_ = std::make_unique<SignalProps>(folder_.path() / "qoSignalProps.xml");
        // A node's signal list is worked out for the device known at its first lookup, so the
        // device is set before any test asks for a node. This one meets a condition on KX2 and has
        // the option MF but not PID.
        props_->setDevice({"KX2LI", {"MF"}});
    }

    SignalProps& props() { return *props_; }
    std::filesystem::path rulesFile() const { return folder_.path() / "qoSignalProps.xml"; }

private:
    // Declared before props_, so the folder outlives the table on destruction.
    test::TempFolder folder_;
    std::unique_ptr<SignalProps> props_;
};

TEST_F(SignalPropsTest, RulesMatchWholePathsInFileOrder) {
    struct Case {
        std::string path;
        std::string display;
        NodeDataType dataType;
    };
    // In /dev8/demods/2/sample the capture p1 is 2, so ${p1+1} gives Demod 3. One more segment and
    // the first expression no longer covers the whole path, so the leaf rule takes it. /DEV8 ends
    // at the default rule, where p0 is empty and counts as 0, hence node 1. A module prefix takes
    // two further segments: /MODULE/a/b/demods/0 leaves /demods/0 and gives bare 0, while
    // /module/a/demods/0 is one segment short.
    const std::vector<Case> cases = {
        {"/dev8/demods/2/sample", "Demod 3", NodeDataType::floating},
        {"/dev8/demods/2/freq", "other demod node", NodeDataType::integer},
        // Only whole matches count, and expressions are case-sensitive.
        {"/dev8/demods/2/sample/x", "other demod node", NodeDataType::integer},
        {"/DEV8/demods/2/sample", "node 1", NodeDataType::none},
        {"/module/tab1/sweep/dev8/demods/2/sample", "Demod 3", NodeDataType::floating},
        {"/MODULE/a/b/demods/0", "bare 0", NodeDataType::none},
        {"/module/a/demods/0", "node 1", NodeDataType::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const NodeProps& node = props().getNodeProps(c.path);
        EXPECT_EQ(node.properties.at("display"), c.display);
        EXPECT_EQ(node.dataType, c.dataType);
    }
    // A module path shares the cache entry of the path without its prefix.
    EXPECT_EQ(&props().getNodeProps("/module/tab1/sweep/dev8/demods/2/sample"),
              &props().getNodeProps("/dev8/demods/2/sample"));
}

TEST_F(SignalPropsTest, NodeSignalListFollowsTheDeviceAndSkipsModuleSignals) {
    // theta: MF without PID holds. r: its first definition asks for a KX2. auxin0: module signal.
    EXPECT_EQ(props().getNodeProps("/dev8/demods/0/sample").signalList,
              (std::vector<std::string>{"r", "theta", "x", "y"}));
    // For RQLI the condition of r on KX2 fails, and PID breaks the one of theta, which leaves x
    // and y. The second r has no condition, yet it does not bring the name back: the first
    // definition decides.
    props().setDevice({"RQLI", {"MF", "PID"}});
    // Nodes looked up later see the new device; the first node keeps its list.
    EXPECT_EQ(props().getNodeProps("/dev8/demods/1/sample").signalList, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(props().getNodeProps("/dev8/demods/0/sample").signalList.size(), 4u);
    // A module signal is still found by name.
    EXPECT_EQ(props().getProperty({"/dev8/demods/1/sample", "auxin0"}, "display"), "Aux In 1");
    // A lookup by name passes over the device condition: r asks for a KX2 and the device is an
    // RQLI, yet its first definition answers, not the second.
    EXPECT_EQ(props().getProperty({"/dev8/demods/1/sample", "r"}, "display"), "R");
}

TEST_F(SignalPropsTest, TablesOfOneFileShareTheRulesAndKeepTheirDevicesAndNodes) {
    SignalProps other(rulesFile());
    other.setDevice({"RQLI", {"MF", "PID"}});
    const NodeProps& mine = props().getNodeProps("/dev8/demods/0/sample");
    const NodeProps& theirs = other.getNodeProps("/dev8/demods/0/sample");
    // The rule is common to both tables, while each keeps a node built for its own device. With
    // shared nodes, the device of the first lookup would fix the signal list for both.
    EXPECT_EQ(mine.rule, theirs.rule);
    EXPECT_NE(&mine, &theirs);
    EXPECT_EQ(mine.signalList, (std::vector<std::string>{"r", "theta", "x", "y"}));
    EXPECT_EQ(theirs.signalList, (std::vector<std::string>{"x", "y"}));
}

TEST_F(SignalPropsTest, SignalRecordsAndTheirFallbacks) {
    NodeProps& node = props().getNodeProps("/dev8/demods/4/sample");
    const SignalPropsEntry& x = node.getSignalProps("x");
    EXPECT_EQ(x.index, 3);
    EXPECT_EQ(x.referenceType, SweeperReferenceType::complexX);
    EXPECT_EQ(x.properties.at("display"), "Demod 5 X");
    EXPECT_EQ(x.limit.label, "X");
    EXPECT_EQ(x.limit.mapping, mappingDb);
    EXPECT_EQ(&node.getSignalProps("x"), &x);

    // An index that is no number, here nope, becomes 0 instead of raising. noSkip counts for nodes
    // and not for signals, so it is dropped, and scopeIndex stays text until getPropertyInt reads
    // it.
    const SignalPropsEntry& y = node.getSignalProps("y");
    EXPECT_EQ(y.index, 0);
    EXPECT_FALSE(y.properties.contains("noSkip"));
    EXPECT_EQ(y.properties.at("scopeIndex"), "-12");

    // An unknown name raises nothing and gets a default record without properties. Code that must
    // tell the two cases apart has to read isDefault.
    const SignalPropsEntry& unknown = node.getSignalProps("nosuchsignal");
    EXPECT_TRUE(unknown.signal->isDefault);
    EXPECT_EQ(unknown.signal->name, "signal");
    EXPECT_TRUE(unknown.properties.empty());

    const PathSignalPair path{"/dev8/demods/4/sample", "y"};
    // Signal y has no group of its own, so the plain lookup falls back to the node's. signalOnly
    // leaves that step out, and the result is empty, just as for a property that exists nowhere.
    EXPECT_EQ(props().getProperty(path, "group"), "Demod");
    EXPECT_EQ(props().getProperty(path, "group", PropertyLookup::signalOnly), "");
    EXPECT_EQ(props().getProperty(path, "nosuchproperty"), "");
    EXPECT_EQ(props().getPropertyInt(path, "scopeIndex"), -12);
    // featureIndex also comes from the node, where ${p1} became 4. The display falls back in the
    // same way to Demod 5, which is no number and gives 0, so the result alone does not tell a bad
    // text from a real 0.
    EXPECT_EQ(props().getPropertyInt(path, "featureIndex"), 4);
    EXPECT_EQ(props().getPropertyInt(path, "display"), 0);
    EXPECT_FALSE(props().getPropertyBool(path, "power"));
    EXPECT_TRUE(props().getPropertyBool({"/dev8/demods/4/sample", "x"}, "power"));
    // bw is not a node property, noSkip not a signal property.
    EXPECT_EQ(props().getProperty({"/dev8/demods/4/sample", ""}, "bw"), "");
}

TEST_F(SignalPropsTest, LimitTemplates) {
    // An empty signal name asks for the node's own limit. RAD2DEG becomes 180 divided by pi, the
    // empty pmin gives -1, and pStart and pEnd, which the rule does not mention, equal pMin and
    // pMax.
    const Limit& node = props().getLimit({"/dev8/demods/0/sample", ""});
    EXPECT_EQ(node.unit, "deg");
    EXPECT_DOUBLE_EQ(node.unitScale, 57.29577951308232);
    EXPECT_EQ(node.pMin, -1.0);
    EXPECT_EQ(node.pStart, -1.0);
    EXPECT_EQ(node.pMax, 2.5);
    EXPECT_EQ(node.pEnd, 2.5);
    // "log" in lower case is not a mapping.
    EXPECT_EQ(node.mapping, mappingLinear);
    EXPECT_EQ(props().getLimit({"/dev8/demods/0/sample", "x"}).unit, "V");

    const Limit& fallback = props().getLimit({"/nowhere", ""});
    EXPECT_EQ(fallback.unit, "");
    EXPECT_EQ(fallback.pMax, 1.0);
}

TEST_F(SignalPropsTest, DefaultRuleIsTheLastOneAndMatchesNothing) {
    // Of the two default rules the later one answers. Nothing was matched, but captures still
    // holds one empty text, so ${p0+1} has a p0 to work with and gives 1.
    NodeProps& node = props().getNodeProps("/zz/unmatched");
    EXPECT_EQ(node.properties.at("display"), "node 1");
    EXPECT_EQ(node.captures, (std::vector<std::string>{""}));
    EXPECT_TRUE(node.signalList.empty());
    EXPECT_TRUE(props().getPropertyBool({"/zz/unmatched", ""}, "noSkip"));
}

TEST(SignalPropsFileTest, BrokenFilesStopTheTable) {
    test::TempFolder folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder.path() / name) << text;
        return folder.path() / name;
    };
    EXPECT_ANY_THROW(SignalProps(folder.path() / "missing.xml"));
    EXPECT_ANY_THROW(SignalProps(write("wrongroot.xml", "<rules/>")));
    // The XML is cut off here, while the next text parses but holds an expression with an unclosed
    // bracket. That too must come out while loading, not at the first lookup.
    EXPECT_ANY_THROW(SignalProps(write("broken.xml", "<signalProps><branchRule>")));
    EXPECT_ANY_THROW(
        SignalProps(write("badregex.xml", R"(<signalProps><branchRule match="(["/></signalProps>)")));

    // An empty root is a valid table. Without even a default rule a lookup still returns a node,
    // and extraTreePaths gives its two paths although the file names none.
    SignalProps empty(write("empty.xml", "<signalProps/>"));
    NodeProps& node = empty.getNodeProps("/dev1/anything");
    EXPECT_TRUE(node.properties.empty());
    EXPECT_EQ(node.dataType, NodeDataType::none);
    EXPECT_EQ(empty.extraTreePaths(), (std::vector<std::string>{"/kx2scopeoff", "/kx2scopecont"}));
}

TEST(SignalPropsValueTest, ParseNumber) {
    test::LogCapture log(logging::error);
    // Empty text stands for no number given: the fallback comes back without an error record, as
    // the check on the log below confirms.
    EXPECT_EQ(SignalProps::parseNumber("", 7.0), 7.0);
    EXPECT_EQ(SignalProps::parseNumber("PI", 0.0), std::numbers::pi);
    EXPECT_EQ(SignalProps::parseNumber("-PI", 0.0), -std::numbers::pi);
    EXPECT_EQ(SignalProps::parseNumber("RAD2DEG", 0.0), 57.29577951308232);
    EXPECT_EQ(SignalProps::parseNumber("-2.5e3", 0.0), -2500.0);
    EXPECT_EQ(SignalProps::parseNumber("+4", 0.0), 4.0);
    EXPECT_TRUE(log.records().empty());
    // The whole text must be a number, so a trailing unit, a leading space, hexadecimal, a second
    // sign or a sign alone give the fallback and one record each. The constant is case-sensitive:
    // pi fails where PI is accepted.
    for (const std::string broken : {"1.5V", " 2", "pi", "0x10", "+-1", "+"}) {
        EXPECT_EQ(SignalProps::parseNumber(broken, -3.0), -3.0) << broken;
    }
    const auto records = log.records();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0], "[error] Double conversion failed in SignalProps.");
}

TEST(SignalPropsValueTest, BoolPropertyTexts) {
    // A text is true if it is the word true in small or capital letters, or a number equal to 1:
    // +1 and 001 pass, while 2, -1 and yes do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"true", true}, {"TRUE", true}, {"yes", false}, {"+1", true}, {"-1", false},
        {"001", true},  {"-0", false},  {"0", false},   {"", false},  {"2", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // A folder for each round gives each table a path of its own, so rules read for an earlier
        // text cannot answer for this one.
        test::TempFolder folder;
        std::ofstream(folder.path() / "p.xml") << "<signalProps><defaultNodeRule><noSkip>" << text
                                               << "</noSkip></defaultNodeRule></signalProps>";
        SignalProps table(folder.path() / "p.xml");
        EXPECT_EQ(table.getPropertyBool({"/a", ""}, "noSkip"), expected);
    }
}

TEST(SignalPropsShippedRulesTest, DemodulatorSignalsAreNamedFromTheirPath) {
    SignalProps props(test::sourceDir() / "resources/qoSignalProps.xml");
    props.setDevice({"KX2LI", {}});
    const PathSignalPair x{"/dev8/demods/2/sample", "x"};
    EXPECT_EQ(props.getProperty(x, "display"), "Demod 3 X");
    EXPECT_EQ(props.getProperty(x, "unitCalcSelector"), "DEMOD");
    EXPECT_EQ(props.getPropertyInt(x, "featureIndex"), 2);
    EXPECT_EQ(props.getPropertyInt(x, "scopeIndex"), 32);
    // Captures are filled in by the table, but ${sourceUnit} is still in the limit: whoever shows
    // the unit has to put in that of the source, as the sweeper test below does.
    EXPECT_EQ(props.getLimit(x).unit, "${sourceUnit}");
    // The spectrum's signal belongs to its module; the second scope channel to instruments other than KX2.
    const auto& demodSignals = props.getNodeProps("/dev8/demods/2/sample").signalList;
    EXPECT_EQ(std::count(demodSignals.begin(), demodSignals.end(), "xpsd"), 0);
    EXPECT_TRUE(props.getPropertyBool({"/dev8/demods/2/sample", "xpsd"}, "power"));
    EXPECT_EQ(props.getNodeProps("/dev8/scopes/0/wave").signalList, (std::vector<std::string>{"0"}));
    EXPECT_EQ(props.getProperty({"/dev8/pids/1/i", ""}, "unitCalcSelector"), "PIDI");
    EXPECT_EQ(props.getProperty({"/nowhere/else", ""}, "display"), "");
}

// Settings and readouts whose unit does not depend on the instrument show with prefix and unit; the
// sweeper's names of results are found, but no signal tree lists them.
TEST(SignalPropsShippedRulesTest, SettingsCarryTheirUnitAndSweeperNamesStayOutOfTrees) {
    SignalProps props(test::sourceDir() / "resources/qoSignalProps.xml");
    props.setDevice({"JXRAWG", {"BOX", "PID"}});
    const std::pair<const char*, const char*> units[] = {
        {"/dev8/demods/1/rate", "Sa/s"},           {"/dev8/plls/0/rate", "Sa/s"},
        {"/dev8/pids/2/rate", "Sa/s"},             {"/dev8/boxcars/0/limitrate", "Sa/s"},
        {"/dev8/zctrls/0/tamp/0/currentgain", "V/A"}, {"/dev8/zctrls/1/camp/gain", "V/A"},
        {"/dev8/boxcars/0/windowstart", "deg"},    {"/dev8/boxcars/0/baseline/windowstart", "deg"},
        {"/dev8/inputpwas/0/shift", "deg"},        {"/dev8/boxcars/0/windowsize", "s"},
        {"/dev8/outputpwas/0/acquisitiontime", "s"},
    };
    for (const auto& [path, unit] : units) {
        SCOPED_TRACE(path);
        EXPECT_EQ(props.getNodeProps(path).limit.unit, unit);
        EXPECT_EQ(props.getNodeProps(path).dataType, NodeDataType::floating);
    }
    EXPECT_EQ(props.getProperty({"/dev8/inputpwas/1/wave", ""}, "display"), "Input PWA 2");
    EXPECT_EQ(props.getProperty({"/module/w1/sweep/dev8/imps/0/sample", "AbsZ"}, "treeDisplay"), "Abs Z");
    for (const char* sample : {"/dev8/demods/0/sample", "/dev8/imps/0/sample"}) {
        SCOPED_TRACE(sample);
        const auto& listed = props.getNodeProps(sample).signalList;
        for (const char* sweeperName : {"R", "Theta", "AbsZ", "Param0"}) {
            EXPECT_EQ(std::count(listed.begin(), listed.end(), sweeperName), 0) << sweeperName;
        }
    }
}

// A sweep shown as deviation, power, density or relative to a reference reads another result signal of
// the sweep and shows it in a unit of its own.
TEST(SignalPropsShippedRulesTest, SweeperSuffixesDeriveTheirSignalFromTheBareName) {
    SignalProps props(test::sourceDir() / "resources/qoSignalProps.xml");
    props.setDevice({"KX2LI", {}});
    const std::string sample = "/module/w1/sweep/dev1234/demods/0/sample";
    struct Case {
        const char* name;
        const char* variable;
        bool perBandwidth;
        bool power;
        // The unit shown with a source unit of V, as the unit calculator writes it.
        const char* unitWithVolts;
        const char* label;
        double pMin;
        double pMax;
    };
    const double deg = 180.0 / std::numbers::pi;
    // A name is a bare signal with suffixes in a fixed order: Rms or Pwr, then BWN, then Cal.
    // RPwrBWN reads the variable rpwr with bw and power set, so V turns into a squared V per Hz.
    // XRmsBWNCal reads xstddev and has no unit, being relative to a reference. RCalBWN has Cal
    // before BWN and is refused: no variable, no label and a range of 0 to 1.
    const Case cases[] = {
        {"R", "r", false, false, "V", "R", 0.0, 1.0},
        {"RRms", "rstddev", false, false, "V", "R Rms", 0.0, 1.0},
        {"RPwr", "rpwr", false, true, "V&#178;", "R Pwr", 0.0, 1.0},
        {"RBWN", "r", true, false, "V/&#8730;Hz", "R BWN", 0.0, 1.0},
        {"RPwrBWN", "rpwr", true, true, "V&#178;/Hz", "R Pwr BWN", 0.0, 1.0},
        {"XRmsBWNCal", "xstddev", true, false, "", "X Rms BWN Cal", 0.0, 1.0},
        {"YCal", "y", false, false, "", "Y Cal", 0.0, 1.0},
        // The phase has no reference to divide by: it keeps its unit.
        {"ThetaCal", "phase", false, false, "deg", "Phase Cal", -std::numbers::pi, std::numbers::pi},
        {"ThetaRms", "phasestddev", false, false, "deg", "Phase Rms", 0.0, std::numbers::pi},
        {"ThetaPwr", "phasepwr", false, true, "deg&#178;", "Phase Pwr", 0.0, std::numbers::pi * std::numbers::pi},
        // Suffixes out of their order, or without a bare name the node defines, are no sweeper signals.
        {"RCalBWN", "", false, false, "", "", 0.0, 1.0},
        {"RRmsPwr", "", false, false, "", "", 0.0, 1.0},
        {"Cal", "", false, false, "", "", 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PathSignalPair pair{sample, c.name};
        // signalOnly keeps a property of the node from covering for one the signal lacks, so a
        // refused name gives an empty text.
        EXPECT_EQ(props.getProperty(pair, "variable", PropertyLookup::signalOnly), c.variable);
        EXPECT_EQ(props.getPropertyBool(pair, "bw"), c.perBandwidth);
        EXPECT_EQ(props.getPropertyBool(pair, "power"), c.power);
        const Limit& limit = props.getLimit(pair);
        EXPECT_EQ(limit.label, c.label);
        EXPECT_DOUBLE_EQ(limit.pMin, c.pMin);
        EXPECT_DOUBLE_EQ(limit.pMax, c.pMax);
        if (std::string(c.variable).empty()) {
            continue;
        }
        std::string unitText = limit.unit;
        if (const auto at = unitText.find("${sourceUnit}"); at != std::string::npos) {
            unitText.replace(at, std::string("${sourceUnit}").size(), "V");
        }
        DynamicUnit unit(unitText);
        // Power is told to the unit apart from its text, so it has to be set before toHtml writes
        // the unit.
        unit.setPower(c.power);
        EXPECT_EQ(unit.toHtml(), c.unitWithVolts);
        const bool phase = std::string(c.name).starts_with("Theta");
        // The range of a phase is in radians and shown in degrees, so its scale is about 57.3 and
        // for power the square of that, about 3282.8. The maximum of pi squared then shows as 180
        // squared, or 32400.
        EXPECT_DOUBLE_EQ(limit.unitScale, !phase ? 1.0 : c.power ? deg * deg : deg);
    }
}

TEST(PathSignalPairTest, TextForm) {
    // The text is cut at dots and empty parts are dropped: /dev1/sample..x.extra gives the path
    // /dev1/sample and the signal x, and the third part is lost.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/dev1/demods/0/sample.x", "/dev1/demods/0/sample", "x"},
        {"/dev1/demods/0/sample", "/dev1/demods/0/sample", ""},
        {"/dev1/sample..x.extra", "/dev1/sample", "x"},
        {"/dev1/sample.", "/dev1/sample", ""},
    };
    for (const auto& [text, path, signal] : cases) {
        SCOPED_TRACE(text);
        const PathSignalPair pair(text);
        EXPECT_EQ(pair.path, path);
        EXPECT_EQ(pair.signal, signal);
    }
    EXPECT_EQ(PathSignalPair("/dev1/demods/0/sample.x").toString(), "/dev1/demods/0/sample.x");
    EXPECT_EQ(PathSignalPair("/a").toString(), "/a");
    // The path decides first, and the signal counts between equal paths.
    EXPECT_LT(PathSignalPair("/a", "z"), PathSignalPair("/b", "a"));
    EXPECT_LT(PathSignalPair("/a", "a"), PathSignalPair("/a", "b"));
}

}  // namespace
}  // namespace kelvor
