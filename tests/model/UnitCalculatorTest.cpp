/*
 * Drives UnitCalculator with values for instrument paths and reads back the units it derives,
 * mostly as HTML text. The fixture writes a small rule file, loads it into SignalProps and gives
 * the calculator links to a pulse counter, a map from scope index to signal and a time-constant
 * query. A case calls registerDeviceCallbacks() before it changes sources, because the accepted
 * paths and valid indices come from the device model. It then changes sources through set() and
 * asks by selector and index, by signal path or as a PID gain. Earlier source values stay in
 * force, so later steps of a case build on them.
 */
#include "model/UnitCalculator.hpp"
#include "support/CheckoutPaths.hpp"

#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SignalProps.hpp"

#include <gtest/gtest.h>
#include <boost/numeric/conversion/cast.hpp>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// The placeholder p1 is the number captured by the branch's match, so demods/1/sample.x gets scope
// index 1*16 = 16, while odd gets 40 whatever the demodulator. A signal's own unitCalcSelector
// replaces the branch's DEMOD, as in phase and odd. The phase unit is escaped twice because XML
// parsing removes one layer and must leave HTML entities in the text.
constexpr const char* kUnitRules = R"xml(<signalProps>
  <branchRule match="/dev8/demods/([0-9]+)/sample">
    <unitCalcSelector>DEMOD</unitCalcSelector><featureIndex>${p1}</featureIndex>
    <signalGroup>
      <signalRule name="x"><scopeIndex>${p1*16}</scopeIndex><limit><unit>${sourceUnit}</unit></limit></signalRule>
      <signalRule name="xrate"><limit><unit>${sourceUnit}/s</unit></limit></signalRule>
      <signalRule name="plain"><limit><unit>V/s</unit></limit></signalRule>
      <signalRule name="psd"><power>1</power><limit><unit>${sourceUnit}/Hz</unit></limit></signalRule>
      <signalRule name="phase"><unitCalcSelector>RAW</unitCalcSelector>
        <limit><unit>&amp;#956;rad&amp;#8201;s&amp;#178;</unit></limit></signalRule>
      <signalRule name="odd"><unitCalcSelector>NOSUCH</unitCalcSelector><scopeIndex>40</scopeIndex></signalRule>
    </signalGroup>
  </branchRule>
  <branchRule match="/dev8/scopes/0/wave">
    <signalGroup><signalRule name="channel0"><unitCalcSelector>SCOPE</unitCalcSelector>
      <scopeIndex>50</scopeIndex><limit><unit>${sourceUnit}</unit></limit></signalRule></signalGroup>
  </branchRule>
</signalProps>)xml";

// An RQ instrument: 2 signal inputs, 1 current input, one trigger, 2 aux outputs, one aux input with two
// channels, 4 demodulators of which demodulator 3 is fixed to input 1, and an external reference on
// demodulator 1. Input indices: sigins 0, 1; currin 2; auxouts 3, 4; aux-input channels 5, 6; ext ref 7.
UnitDeviceModel rqDevice() {
    UnitDeviceModel device;
    device.serial = "dev8";
    device.deviceType = "RQLI";
    device.family = DeviceFamily::rq;
    device.sigins = 2;
    device.currins = 1;
    device.triggers = 1;
    device.auxouts = 2;
    device.boxcars = 1;
    device.pwainputs = 1;
    device.pwaoutputs = 1;
    device.pids = 2;
    device.aucarts = 2;
    device.aupolars = 1;
    device.imps = 1;
    // One entry per demodulator, so the length sets their number to 4. An empty entry lets
    // adcselect choose the input; a number fixes it.
    device.demodFixedInputs = {std::nullopt, std::nullopt, std::nullopt, 1};
    // One entry per aux input, holding its channel count.
    device.auxinChannels = {2};
    // Demodulator 9 lies beyond the four that exist, so it must get no input index; only the
    // reference on demodulator 1 gets one.
    device.extrefDemods = {1, 9};
    return device;
}

// GoogleTest builds a new instance for each test, so source values, pulses and the scope index map
// start afresh.
class UnitCalculatorTest : public ::testing::Test {
protected:
    UnitCalculatorTest() {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // SignalProps reads the file.
        std::ofstream(folder_.path() / "rules.xml") << kUnitRules;
        signalProps_ = std::make_unique<SignalProps>(folder_.path() / "rules.xml");
        UnitCalculatorLinks links;
        links.pulseUnitChange = [this] { ++pulses_; };
        // The return type is spelled out because a deduced one would make the lambda return a copy
        // of the map instead of a reference.
        links.scopeSignalMap = [this]() -> const PathIndexMap& {
            PathIndexMap& map = signalProps_->getPathIndexMap("scope-signal-select");
            // The map is built on the first request and reused afterwards, so the rules are
            // evaluated once per test.
            if (!map.isBuilt()) {
                // The result maps 0 and 16 to x of demodulators 0 and 1, 40 to odd and 50 to
                // channel0 of the scope wave. Both demodulators offer odd at 40; the trigger case
                // below expects the path of demodulator 0.
                map.build(
                    {true, R"(/dev8/(demods/[0-9]+/sample\.(x|odd)|scopes/0/wave\.channel0))", "scopeIndex"},
                    {"/dev8/demods/0/sample", "/dev8/demods/1/sample", "/dev8/scopes/0/wave"}, *signalProps_);
            }
            return map;
        };
        // Reads the field at the time of the call, so a test switches a PID to time constants by
        // assigning timeConstantPid_, without a source change.
        links.pidUsesTimeConstant = [this](uint64_t pid) { return pid == timeConstantPid_; };
        calculator_ = std::make_unique<UnitCalculator>(*signalProps_, std::move(links));
    }

    UnitCalculator& calculator() { return *calculator_; }
    // ASSERT needs a function returning void and leaves only this helper: after a refused value
    // the test is marked as failed but goes on with its next line.
    void set(const std::string& path, SourceValue value) {
        ASSERT_TRUE(calculator().onChangeSource(path, value)) << path;
    }
    std::string explicitUnit(const std::string& selector, uint64_t index) {
        return calculator().getExplicitUnit(selector, index).toHtml();
    }

    // Raised through the pulseUnitChange link. The cases expect one pulse per accepted unit
    // change, and none for registration or a refused value.
    int pulses_ = 0;
    // The largest index matches no PID the tests ask about, so by default no PID works with a time
    // constant.
    uint64_t timeConstantPid_ = std::numeric_limits<uint64_t>::max();

private:
    // Members are destroyed in reverse order: the calculator goes first, while the SignalProps
    // object and the folder that its links and constructor arguments refer to still exist.
    test::TempFolder folder_;
    std::unique_ptr<SignalProps> signalProps_;
    std::unique_ptr<UnitCalculator> calculator_;
};

TEST_F(UnitCalculatorTest, ScalingUnitChangeReachesTheDemodulatorWithOnePulse) {
    // Before any change the inputs have the unit V.
    calculator().registerDeviceCallbacks(rqDevice());
    EXPECT_EQ(explicitUnit("DEMOD", 0), "V");
    set("/local/sigins/0/scaling/unit", std::string("A"));
    EXPECT_EQ(pulses_, 1);
    EXPECT_EQ(explicitUnit("DEMOD", 0), "A");
    // Demodulators 0 and 1 both start on signal input 0, so one change reaches both; demodulator 3
    // is fixed to input 1 and keeps V.
    EXPECT_EQ(explicitUnit("DEMOD", 1), "A");
    EXPECT_EQ(explicitUnit("DEMOD", 3), "V");

    set("/dev8/demods/1/adcselect", int64_t{1});
    // Moving demodulator 1 to input 1 brings back V, and the new selection counts as a unit change
    // with a pulse of its own.
    EXPECT_EQ(explicitUnit("DEMOD", 1), "V");
    EXPECT_EQ(pulses_, 2);
}

TEST_F(UnitCalculatorTest, FixedDemodulatorInputIgnoresTheDevicePath) {
    calculator().registerDeviceCallbacks(rqDevice());
    // For a fixed demodulator the adcselect path is refused like an unknown one. Accepting it
    // would let the device value override the fixed input.
    EXPECT_FALSE(calculator().onChangeSource("/dev8/demods/3/adcselect", int64_t{0}));
    EXPECT_EQ(pulses_, 0);
    set("/local/sigins/1/scaling/unit", std::string("Pa"));
    EXPECT_EQ(explicitUnit("DEMOD", 3), "Pa");
}

TEST_F(UnitCalculatorTest, RefusesUnitsHoldingTemplatesAndValuesOfTheWrongKind) {
    calculator().registerDeviceCallbacks(rqDevice());
    // Three refused calls must leave exactly one warning, so two of the reasons are refused
    // without a log entry.
    test::LogCapture log(logging::warning);
    EXPECT_FALSE(calculator().onChangeSource("/local/sigins/0/scaling/unit", std::string("${sourceUnit}")));
    EXPECT_FALSE(calculator().onChangeSource("/local/sigins/0/scaling/unit", int64_t{3}));
    EXPECT_FALSE(calculator().onChangeSource("/nowhere", std::string("V")));
    EXPECT_EQ(pulses_, 0);
    EXPECT_EQ(log.records().size(), 1u);
    // A refused value leaves the earlier unit in place.
    EXPECT_EQ(explicitUnit("DEMOD", 0), "V");
}

TEST_F(UnitCalculatorTest, RegistersInputsInTheirIndexOrder) {
    UnitDeviceModel device = rqDevice();
    calculator().registerDeviceCallbacks(device);
    // One input of each kind with its expected index. The units are made distinct below, so a
    // wrong order shows up as the unit of another input.
    const std::vector<std::pair<uint64_t, std::string>> inputs = {
        {0, "/local/sigins/0/scaling/unit"}, {2, "/local/currins/0/scaling/unit"},
        {3, "/local/auxout/0/scaling/unit"}, {6, "/local/auxin/0/1/scaling/unit"},
        {7, "/local/demods/1/scaling/unit"},
    };
    for (const auto& [index, path] : inputs) {
        SCOPED_TRACE(path);
        set(path, std::string("unit") + std::to_string(index));
        EXPECT_EQ(explicitUnit("BASE", index), "unit" + std::to_string(index));
    }
    EXPECT_EQ(explicitUnit("BASE", 8), "");  // the reference on demodulator 9 does not exist

    // A second calculator on the shipped rules, without the fixture's links, so its changes do not
    // count in pulses_.
    SignalProps shippedRules(test::sourceDir() / "resources/qoSignalProps.xml");
    UnitCalculator withTriggers(shippedRules, {});
    // With two triggers, trigger 1 sits at index 4 and aux output 0 at 5; in the fixture above,
    // with one trigger, aux output 0 is at 3.
    device.triggers = 2;
    withTriggers.registerDeviceCallbacks(device);
    ASSERT_TRUE(withTriggers.onChangeSource("/local/trigger/1/scaling/unit", std::string("T")));
    EXPECT_EQ(withTriggers.getExplicitUnit("BASE", 4).toHtml(), "T");
    EXPECT_EQ(withTriggers.getExplicitUnit("BASE", 5).toHtml(), "V");  // aux output 0 moved behind
}

TEST_F(UnitCalculatorTest, SelectorsAndUnitTexts) {
    calculator().registerDeviceCallbacks(rqDevice());
    struct Case {
        std::string text;
        std::string selector;
        bool known;
        std::string html;
    };
    // DEMOD puts the input's unit in place of the placeholder, but a text without one, such as
    // A/s, is replaced by the input's unit altogether. RAW parses the text as a unit, LITERAL
    // shows it unchanged, and EMPTY is a known selector that yields nothing. Selectors are case
    // sensitive, so demod is unknown.
    const std::vector<Case> cases = {
        {"${sourceUnit}/s", "DEMOD", true, "V/s"},
        {"${sourceUnit}*${sourceUnit}", "DEMOD", true, "V&#178;"},
        {"A/s", "DEMOD", true, "V"},
        {"V/Hz^0.5", "RAW", true, "V/&#8730;Hz"},
        {"counts/2", "LITERAL", true, "counts/2"},
        {"V", "EMPTY", true, ""},
        {"V", "", false, ""},
        {"V", "demod", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector + " " + c.text);
        DynamicUnit unit;
        // The return value tells whether the selector is known; the unit comes back through the
        // last argument and stays empty for an unknown one.
        EXPECT_EQ(calculator().calculateUnit(c.text, c.selector, 0, unit), c.known);
        EXPECT_EQ(unit.toHtml(), c.html);
    }

    // Opened after the table, so that the unknown selectors in it cannot add to the single record
    // expected here.
    test::LogCapture log(logging::warning);
    EXPECT_EQ(explicitUnit("NOSUCH", 0), "");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0], "[warning] Unknown explicit unit calculator NOSUCH");
}

TEST_F(UnitCalculatorTest, SignalUnitsFromTheSignalProperties) {
    // Before registration the unit text is taken as it stands.
    EXPECT_EQ(calculator().getSignalUnit({"/dev8/demods/0/sample", "plain"}).toHtml(), "V/s");
    calculator().registerDeviceCallbacks(rqDevice());
    // The rule text has the input's unit V in place of the placeholder, then the /s.
    EXPECT_EQ(calculator().getSignalUnit({"/dev8/demods/0/sample", "xrate"}).toHtml(), "V/s");
    // Same signal as before registration: now DEMOD applies and a text without a placeholder gives
    // way to the input's unit.
    EXPECT_EQ(calculator().getSignalUnit({"/dev8/demods/0/sample", "plain"}).toHtml(), "V");
    // The rule marks psd as a power, so the whole unit is squared: V/Hz becomes V squared over Hz
    // squared.
    const DynamicUnit psd = calculator().getSignalUnit({"/dev8/demods/2/sample", "psd"});
    EXPECT_TRUE(psd.isPower());
    EXPECT_EQ(psd.toHtml(), "V&#178;/Hz&#178;");
    // The signal's RAW selector wins over the branch's DEMOD. The micro sign becomes u, and the
    // factors are listed by name with their exponents.
    EXPECT_EQ(calculator().getSignalUnit({"/dev8/demods/0/sample", "phase"}).toString(),
              "s^2.000000*urad^1.000000");

    test::LogCapture log(logging::warning);
    EXPECT_EQ(calculator().getSignalUnit({"/dev8/demods/0/sample", "odd"}).toHtml(), "");
    ASSERT_EQ(log.records().size(), 1u);
    // Unlike an unknown explicit selector, this warning also names the signal, so the faulty rule
    // can be found.
    EXPECT_EQ(log.records()[0], "[warning] Unknown unit calculator NOSUCH for /dev8/demods/0/sample.odd");
}

TEST_F(UnitCalculatorTest, ScopeChannelsFollowTheSelectedSignal) {
    calculator().registerDeviceCallbacks(rqDevice());
    set("/local/sigins/1/scaling/unit", std::string("A"));
    set("/dev8/demods/1/adcselect", int64_t{1});
    set("/dev8/scopes/0/channels/1/inputselect", int64_t{16});
    // Follows the whole chain: scope index 16 is x of demodulator 1, which now selects input 1,
    // whose unit is A. Channel 0 was not touched and shows V.
    EXPECT_EQ(explicitUnit("SCOPE", 1), "A");
    EXPECT_EQ(explicitUnit("SCOPE", 0), "V");

    test::LogCapture log(logging::warning);
    set("/dev8/scopes/0/trigchannel", int64_t{40});
    // The trigger goes through the same index map: 40 leads to odd, whose selector is unknown, so
    // the unit is empty and the warning names the path.
    EXPECT_EQ(explicitUnit("SCOPETRIGGER", 0), "");
    EXPECT_EQ(log.records().back(),
              "[warning] Unknown unit calculator NOSUCH for scope trigger path /dev8/demods/0/sample.odd");
    // A scope channel showing a scope channel ends instead of recursing without bound.
    set("/dev8/scopes/0/channels/0/inputselect", int64_t{50});
    // Index 50 is the scope's own channel0, so the lookup would come back to itself; an empty unit
    // ends it.
    EXPECT_EQ(explicitUnit("SCOPE", 0), "");
}

TEST_F(UnitCalculatorTest, CartesianUnitRecursesUpToDepthFive) {
    calculator().registerDeviceCallbacks(rqDevice());
    set("/dev8/aucarts/0/ops/0/coeff", int64_t{3});
    set("/dev8/aucarts/0/ops/0/scale", 1.0);
    // Coefficient 3 makes the unit depend on itself, adding a factor V at each level; the fifth
    // power shows where the recursion stops.
    EXPECT_EQ(explicitUnit("AUCART", 0), "V^5");

    // Both operands used: the sum of equal units keeps them, of different units is invalid.
    set("/dev8/aucarts/1/ops/0/scale", 1.0);
    set("/dev8/aucarts/1/ops/1/scale", std::numeric_limits<double>::quiet_NaN());
    // A scale of NaN still counts as a used operand: the next check turns invalid only because
    // operand 1 takes part.
    EXPECT_EQ(explicitUnit("AUCART", 1), "V");
    set("/dev8/aucarts/1/ops/1/demodselect", int64_t{3});
    set("/local/sigins/1/scaling/unit", std::string("A"));
    // Demodulator 3 is fixed to input 1, so operand 1 is now in A and would be added to V.
    EXPECT_EQ(explicitUnit("AUCART", 1), "#Invalid!");

    set("/dev8/aucarts/1/mode", int64_t{1});
    // Mode 1 divides operand 0 by operand 1, so different units are allowed.
    EXPECT_EQ(explicitUnit("AUCART", 1), "V/A");
    set("/local/aucarts/1/scalingunit0", std::string("m"));
    set("/dev8/aucarts/1/mode", int64_t{2});
    // Mode 2 multiplies the operands and the scaling unit. The factors do not follow operand
    // order: operand 0 is the V, yet A comes first.
    EXPECT_EQ(explicitUnit("AUCART", 1), "A&#8201;V&#8201;m");
    set("/dev8/aucarts/1/ops/1/coeff", int64_t{2});
    set("/local/auxin/0/1/scaling/unit", std::string("s"));
    // Coefficient 2 brings in the second channel of the aux input, which adds the factor s.
    EXPECT_EQ(explicitUnit("AUCART", 1), "A&#8201;V&#8201;m&#8201;s");

    test::LogCapture log(logging::warning);
    set("/dev8/aucarts/1/ops/1/coeff", int64_t{7});
    // A coefficient beyond the registered ones empties the whole unit rather than dropping one
    // factor.
    EXPECT_EQ(explicitUnit("AUCART", 1), "");
    EXPECT_EQ(log.records().back(),
              "[warning] AU coeff index in 'calculateAUCartesianUnit' exceeds registered outputs.");
}

TEST_F(UnitCalculatorTest, PolarOperandsFromTheCartesianUnits) {
    calculator().registerDeviceCallbacks(rqDevice());
    set("/dev8/aucarts/0/ops/0/scale", 1.0);
    set("/dev8/aucarts/1/ops/0/scale", 1.0);
    set("/dev8/aupolars/0/ops/0/value", int64_t{7});
    set("/dev8/aupolars/0/ops/0/scale", 1.0);
    // An angle formed from two cartesian units needs them to be equal; here both are V.
    EXPECT_EQ(explicitUnit("AUPOLAR", 0), "deg");

    set("/dev8/aucarts/1/ops/0/demodselect", int64_t{3});
    set("/local/sigins/1/scaling/unit", std::string("A"));
    // The second cartesian unit is now A against V, so the angle has no meaning.
    EXPECT_EQ(explicitUnit("AUPOLAR", 0), "#Invalid!");

    set("/dev8/aupolars/0/ops/0/value", int64_t{1});
    // Value 1 does not combine the two cartesian units, so their mismatch no longer matters.
    EXPECT_EQ(explicitUnit("AUPOLAR", 0), "deg");
    test::LogCapture log(logging::error);
    set("/dev8/aupolars/0/ops/1/value", int64_t{4});
    EXPECT_EQ(explicitUnit("AUPOLAR", 0), "");
    EXPECT_EQ(log.records().back(), "[error] calculateAUPolarUnit No operation defined for signal 4");
}

TEST_F(UnitCalculatorTest, PidUnits) {
    calculator().registerDeviceCallbacks(rqDevice());
    set("/dev8/pids/0/input", int64_t{3});
    set("/dev8/pids/0/output", int64_t{2});
    struct Case {
        std::string selector;
        std::string html;
    };
    const std::vector<Case> gains = {
        {"PIDINPUT", "deg"},          {"PIDOUTPUT", "Hz"},        {"PIDP", "Hz/deg"},
        {"PIDI", "Hz/(deg&#8201;s)"}, {"PIDD", "Hz&#8201;s/deg"}, {"PIDLIMITTC", "Hz"},
        {"PIDDUTGAIN", "deg/Hz"},
    };
    for (const auto& c : gains) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(explicitUnit(c.selector, 0), c.html);
    }
    timeConstantPid_ = 0;
    EXPECT_EQ(explicitUnit("PIDI", 0), "s");
    EXPECT_EQ(explicitUnit("PIDD", 0), "s");
    EXPECT_EQ(explicitUnit("PIDLIMITTC", 0), "s");

    // Demodulator inputs take the unit of the demodulator named by the input channel.
    set("/dev8/pids/1/input", int64_t{1});
    set("/dev8/pids/1/inputchannel", int64_t{3});
    set("/local/sigins/1/scaling/unit", std::string("A"));
    // Input channel 3 names the demodulator fixed to signal input 1, whose unit was just set to A.
    EXPECT_EQ(explicitUnit("PIDINPUT", 1), "A");
    // The device has two PIDs, so index 2 is the first one out of range.
    EXPECT_EQ(explicitUnit("PIDP", 2), "");

    test::LogCapture log(logging::warning);
    set("/dev8/pids/1/output", int64_t{9});
    EXPECT_EQ(explicitUnit("PIDOUTPUT", 1), "");
    EXPECT_EQ(log.records().back(),
              "[warning] PID output index in 'calculatePidOutputUnit' exceeds registered outputs.");
}

// A gain's unit keeps both signals it joins: volts per volt do not cancel to a bare number.
TEST_F(UnitCalculatorTest, PidGainUnitsKeepInputAndOutput) {
    // No PID is registered yet, so index 0 is already out of range and gives an empty text.
    EXPECT_EQ(calculator().pidGainUnitHtml(0, GainTime::none), "") << "before registration";
    calculator().registerDeviceCallbacks(rqDevice());
    struct Case {
        int64_t input;
        int64_t output;
        GainTime time;
        std::string html;
    };
    // Input 0 is a demodulator's X (volts); input 3 a phase; output 2 a frequency.
    const std::vector<Case> cases = {
        {0, 0, GainTime::none, "V/V"},           {0, 0, GainTime::perSecond, "V/(V&#8201;s)"},
        {0, 0, GainTime::timesSecond, "V&#8201;s/V"}, {0, 2, GainTime::none, "Hz/V"},
        {3, 2, GainTime::perSecond, "Hz/(deg&#8201;s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        set("/dev8/pids/0/input", c.input);
        set("/dev8/pids/0/output", c.output);
        EXPECT_EQ(calculator().pidGainUnitHtml(0, c.time), c.html);
    }
    timeConstantPid_ = 0;
    // The last case left input 3 and output 2 selected. The proportional gain keeps its quotient;
    // only the two gains with time turn into seconds.
    EXPECT_EQ(calculator().pidGainUnitHtml(0, GainTime::none), "Hz/deg");
    EXPECT_EQ(calculator().pidGainUnitHtml(0, GainTime::perSecond), "s");
    EXPECT_EQ(calculator().pidGainUnitHtml(0, GainTime::timesSecond), "s");
    EXPECT_EQ(calculator().pidGainUnitHtml(2, GainTime::none), "") << "no third PID";
}

TEST(GainUnitHtmlTest, BracketsQuotientsAndProducts) {
    struct Case {
        const char* out;
        const char* in;
        GainTime time;
        std::string html;
    };
    // An empty numerator is written as 1, and an empty denominator is left out. A side that is
    // itself a quotient gets brackets, as does a denominator that gains the factor s; a product in
    // the numerator needs none. Equal units on both sides are not cancelled, and a bare number as
    // a unit makes the result invalid.
    const std::vector<Case> cases = {
        {"V", "", GainTime::none, "V"},
        {"", "V", GainTime::none, "1/V"},
        {"", "", GainTime::perSecond, "1/s"},
        {"", "", GainTime::timesSecond, "s"},
        {"V/Hz^0.5", "A", GainTime::none, "(V/&#8730;Hz)/A"},
        {"V", "V/Hz^0.5", GainTime::perSecond, "V/((V/&#8730;Hz)&#8201;s)"},
        {"A V", "V", GainTime::none, "A&#8201;V/V"},
        {"V", "2", GainTime::none, kInvalidUnitText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " over " + c.in);
        EXPECT_EQ(gainUnitHtml(DynamicUnit(c.out), DynamicUnit(c.in), c.time), c.html);
    }
}

TEST_F(UnitCalculatorTest, AuxOutputsImpedancesAndIndexChecks) {
    calculator().registerDeviceCallbacks(rqDevice());
    // Pairs of outputselect and the expected unit of aux output 0. The selections 4 and 12 yield
    // no unit.
    const std::vector<std::pair<int64_t, std::string>> outputs = {{-1, "V"}, {0, "V"},  {3, "deg"}, {4, ""},
                                                                  {6, "V"},  {5, "Hz"}, {12, ""}};
    set("/dev8/pids/0/output", int64_t{2});
    for (const auto& [select, html] : outputs) {
        SCOPED_TRACE(select);
        set("/dev8/auxouts/0/outputselect", select);
        EXPECT_EQ(explicitUnit("AUXOUT", 0), html);
    }
    set("/dev8/auxouts/0/outputselect", int64_t{3});
    // The scale is volts at the output per unit of the selected signal, here deg.
    EXPECT_EQ(explicitUnit("AUXOUTSCALE", 0), "V/deg");

    // Model, then the units expected from IMP_M1 and IMP_M2. A model may have only a second unit,
    // as 5 and 7 do, or none, as 8.
    const std::vector<std::tuple<int64_t, std::string, std::string>> models = {
        {0, "&#8486;", "F"}, {2, "&#8486;", "H"}, {3, "S", "S"}, {5, "", "F"}, {7, "", "H"}, {8, "", ""}};
    for (const auto& [model, first, second] : models) {
        SCOPED_TRACE(model);
        set("/dev8/imps/0/model", model);
        EXPECT_EQ(explicitUnit("IMP_M1", 0), first);
        EXPECT_EQ(explicitUnit("IMP_M2", 0), second);
    }

    test::LogCapture log(logging::warning);
    // Index 9 lies beyond what the device registers for these selectors; each gives an empty unit
    // and its own warning.
    const std::vector<std::pair<std::string, std::string>> beyond = {
        {"DEMOD", "Demodulator index 9 in 'calculateDemodUnit' exceeds registered demods."},
        {"BASE", "No unit available for input index 9 in 'calculateBaseUnit'."},
        {"AUXOUT", "Auxout index 9 in 'calculateAuxOutUnit' exceeds registered auxouts."},
        {"SCOPE", "Scope channel 9 in 'calculateScopeUnit' exceeds registered scope channels."},
        {"BOXCAR", "Boxcar index in 'calculateBoxcarUnit' exceeds registered boxcars."},
        {"PIDINPUT", "PID index in 'calculatePidInputUnit' exceeds registered PIDs."},
        {"IMP_M1", "Impedance index exceeds available impedance instances."},
    };
    for (const auto& [selector, message] : beyond) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(explicitUnit(selector, 9), "");
        EXPECT_EQ(log.records().back(), "[warning] " + message);
    }
    EXPECT_EQ(explicitUnit("AUCART", 9), "");

    set("/dev8/demods/0/adcselect", int64_t{-1});
    // The value -1 is accepted when set; the throw comes at the query, from the checked conversion
    // of the signed selection to an unsigned index.
    EXPECT_THROW(explicitUnit("DEMOD", 0), boost::numeric::negative_overflow);
}

TEST_F(UnitCalculatorTest, AuxOutputOfAnUnknownFamilyIsAnError) {
    UnitDeviceModel device = rqDevice();
    device.family = DeviceFamily::other;
    device.deviceType = "XY9";
    calculator().registerDeviceCallbacks(device);
    // The meaning of an aux output selection depends on the device family, so an unknown family
    // throws instead of giving an empty unit. Impedance units do not need the family and still
    // work.
    EXPECT_THROW(explicitUnit("AUXOUT", 0), QOAPIException);
    EXPECT_EQ(explicitUnit("IMP_M1", 0), "&#8486;");
}

TEST(HtmlToPlainTextTest, ReplacesTheUnitEntities) {
    // The entities for micro, thin space, superscripts and ohm become ASCII text, while the
    // escaped markup characters turn back into themselves.
    EXPECT_EQ(htmlToPlainText("&#956;V&#8201;s&#178;/m&#179; &#8486; &#60;&#38;&#62;"), "uV s^2/m^3 Ohm <&>");
}

}  // namespace
}  // namespace kelvor
