/*
 * Checks the fragments an edit control writes for its values, for the text shown with a number and
 * for its read-only and hidden flags. The fixture puts a control under a common parent; values
 * reach it as nodes in the session's tree or through the subscription, and after a session pass
 * the text of one render step is compared. A render step uses up the pending changes, so the order
 * of steps within a test is part of what it checks. Template attributes, where used, are handed
 * over before the first render.
 */
#include "ControlTestSupport.hpp"
#include "daq/DaqTestSupport.hpp"
#include "model/LocalParameters.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "node/Data.hpp"
#include "node/Samples.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/ConverterToPlainNumeric.hpp"
#include "ui/HTMLObjectEdit.hpp"
#include "ui/TemplateMarkup.hpp"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

using impl::HTMLObjectEdit;
using impl::HTMLObjectEditBase;
using impl::HTMLObjectEditModule;

class EditControlTest : public testing::Test {
protected:
    // Each control made here has the id "ed". An id can be registered only once, so a test removes
    // one control from the parent before it adds the next.
    template <class Edit>
    std::shared_ptr<Edit> addEdit(const std::string& format, const std::vector<std::string>& paths) {
        std::shared_ptr<Edit> edit;
        // HTMLObjectEdit also takes the instrument services, the module edit only the page
        // services. With if constexpr the branch not taken is never instantiated, so a type
        // without the longer constructor still compiles.
        if constexpr (std::is_same_v<Edit, HTMLObjectEdit>) {
            edit = std::make_shared<Edit>("ed", format, "page", session.context.page,
                                          session.context.instrument);
        } else {
            edit = std::make_shared<Edit>("ed", format, "page", session.context.page);
        }
        edit->init();
        parent->addChild(edit, paths);
        return edit;
    }
    template <class Node>
    void report(const std::string& path, Node node) {
        // The counter is shared by all paths, so a later report is newer than every earlier one,
        // whichever node it is for.
        node->setLastChunkTimestamp(++timestamp);
        session.tree[path] = node;
        session.pass();
    }

    // The session takes the raw connection pointer when it is built, so fake has to be declared
    // before it; it is then also destroyed after it.
    FakeConnection fake;
    UiTestSession session{fake.connection.get()};
    std::shared_ptr<TestParent> parent = std::make_shared<TestParent>(session.context.page);
    uint64_t timestamp = 0;
};

// The two flag fragments of a writable, visible control. They go with its first render, while a
// render for new values alone leaves them out, so appending this text to an expectation also
// checks that the flags were due.
const std::string kWritable =
    "<data childid=\"ed\" type=\"readonly\">0</data>\n<data childid=\"ed\" type=\"attribute\">{\"hidden\": "
    "\"\"}</data>\n";

TEST_F(EditControlTest, InstrumentValuesInThePlainFormAndAnIndexOnlyForSeveralPaths) {
    auto single = addEdit<HTMLObjectEdit>("double", {"/dev1/freq"});
    report("/dev1/freq", boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{1, 0.1}));
    // With the format double and a single path the number goes out twice, as the value and as the
    // text to show.
    EXPECT_EQ(renderStep(*single), "<data childid=\"ed\" type=\"double\">0.1</data>\n"
                                   "<data childid=\"ed\" type=\"shown\">0.1</data>\n" + kWritable);
    parent->removeChild(single);

    // The first path has no node yet: it sends nothing but still counts for the index.
    auto pair = addEdit<HTMLObjectEdit>("string", {"/dev1/missing", "/dev1/name", "/dev1/count"});
    report("/dev1/name", boost::make_shared<qoData<std::string>>(1, std::string("a<b")));
    report("/dev1/count", boost::make_shared<qoData<CoreInteger>>(1, CoreInteger{1, -1234567890123}));
    EXPECT_EQ(renderStep(*pair),
              "<data childid=\"ed\" type=\"string\" index=\"1\">a&lt;b</data>\n"
              "<data childid=\"ed\" type=\"string\" index=\"2\">-1234567890123</data>\n" +
                  kWritable);
    EXPECT_EQ(renderStep(*pair), "");

    // A node that arrives later is sent after the subscription reports it.
    report("/dev1/missing", boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{1, 123456789.123456789}));
    // One new value makes the control send all its paths again, the unchanged ones included. The
    // double is cut to twelve significant digits, 123456789.123456789 to 123456789.123.
    EXPECT_EQ(renderStep(*pair),
              "<data childid=\"ed\" type=\"string\" index=\"0\">123456789.123</data>\n"
              "<data childid=\"ed\" type=\"string\" index=\"1\">a&lt;b</data>\n"
              "<data childid=\"ed\" type=\"string\" index=\"2\">-1234567890123</data>\n");
}

// The newest value of each node kind as the edit control sends it; an empty node and a stream of
// demodulator samples send nothing.
TEST(PlainNumericTextTest, EachNodeKindWritesItsNewestValue) {
    const auto text = [](qoNode& node) {
        std::ostringstream out;
        ConverterToPlainNumeric converter(out);
        node.accept(converter);
        return out.str();
    };
    qoData<qoAuxInSample> aux(1);
    aux.addChunks(1);
    aux.lastDataChunk().data.push_back(qoAuxInSample{1, 1.5, -0.25});
    qoData<qoDioSample> dio(1);
    dio.addChunks(1);
    dio.lastDataChunk().data.push_back(qoDioSample{1, 0xFFFFFFFFu});
    qoData<qoDemodSample> demod(1);
    demod.addChunks(1);
    demod.lastDataChunk().data.emplace_back();
    qoData<CoreDouble> empty(1);
    qoData<CoreDouble> tiny(1, CoreDouble{1, 1.0 / 3.0});
    struct Case {
        const char* name;
        // Held by reference because the converter must see the node's real type; a qoNode held by
        // value would lose it.
        qoNode& node;
        std::string text;
    };
    // The aux values are written with six decimals, the digital one unsigned, so 0xFFFFFFFF gives
    // 4294967295 and not -1, and one third gets twelve significant digits. The demod node does
    // hold a sample and still gives an empty text.
    for (const Case& c : std::vector<Case>{{"aux", aux, "1.500000, -0.250000"},
                                           {"dio", dio, "4294967295"},
                                           {"demod", demod, ""},
                                           {"empty", empty, ""},
                                           {"double", tiny, "0.333333333333"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.node), c.text);
    }
}

// A number goes with the text the page shows of it, with the unit of its signal rule (the shipped rules) or,
// where the rule has none, of its template: only a double field of one path has one, or a whole number's
// field with a unit.
TEST_F(EditControlTest, ANumberGoesWithTheTextThePageShows) {
    // The rules come from the checkout's resources, so a unit changed there also changes the texts
    // expected below.
    SignalProps rules(sourceDir() / "resources" / "qoSignalProps.xml");
    session.rules.signalProps = OptionalService<SignalProps>(&rules);
    struct Case {
        std::string path;
        std::string format;
        double value;
        std::string shown;
        std::string templateUnit = {};
    };
    const std::vector<Case> cases = {
        {"/dev1/demods/0/timeconstant", "double", 0.0081, "8.1\u2009ms"},
        {"/dev1/oscs/1/freq", "double", 100000.0, "100\u2009kHz"},
        {"/dev1/demods/3/rate", "double", 1674.0, "1674\u2009Sa/s"},
        {"/dev1/sigouts/0/offset", "double", 0.5, "0.5\u2009V"},
        {"/dev1/pids/0/shift", "double", 0.5, "0.5"},
        {"/dev1/demods/0/timeconstant", "string", 0.0081, ""},
        // The template's unit where the rules give none; the rule's unit where they give one.
        {"/dev1/pids/0/shift", "double", 0.5, "0.5\u2009V", "V"},
        {"/dev1/oscs/1/freq", "double", 100000.0, "100\u2009kHz", "s"},
        // A whole number shows its unit where it has one; without, it is a count and shows as it is.
        {"/dev1/pids/0/shift", "int", 10.0, "10\u2009s", "s"},
        {"/dev1/pids/0/shift", "int", 10.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " as " + c.format);
        auto edit = addEdit<HTMLObjectEdit>(c.format, {c.path});
        boost::property_tree::ptree element;
        if (!c.templateUnit.empty()) {
            setTemplateAttribute(element, "data-qounit", c.templateUnit);
        }
        // Called for each case, with or without a unit attribute, and before the value arrives, so
        // the unit is known when the number is written.
        edit->processTemplateElement(element);
        report(c.path, boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{1, c.value}));
        const std::string answer = renderStep(*edit);
        const std::string fragment = "<data childid=\"ed\" type=\"shown\">" + c.shown + "</data>";
        // The first check looks for the exact text. In a row with an empty text it would miss a
        // shown fragment with other content, so the second check looks for the fragment's type
        // alone.
        EXPECT_EQ(answer.find(fragment) != std::string::npos, !c.shown.empty()) << answer;
        EXPECT_EQ(answer.find("type=\"shown\"") != std::string::npos, !c.shown.empty()) << answer;
        parent->removeChild(edit);
    }
}

// A node whose rules take its unit from the instrument's settings shows the unit of the signal chosen now (a
// PID's setpoint that of its input); only a new unit redraws it, and nothing goes to the instrument.
TEST_F(EditControlTest, AUnitThatFollowsTheSettingsRedrawsOnlyWhenItChanges) {
    SignalProps rules(sourceDir() / "resources" / "qoSignalProps.xml");
    session.rules.signalProps = OptionalService<SignalProps>(&rules);
    UnitCalculatorLinks links;
    // The calculator's own announcement does nothing here; chooseInput sets the local parameter
    // instead, which lets the test decide when the change is announced.
    links.pulseUnitChange = [] {};
    auto units = std::make_shared<UnitCalculator>(rules, std::move(links));
    UnitDeviceModel jxr;
    jxr.serial = "dev1";
    jxr.deviceType = "JXRLI";
    jxr.family = DeviceFamily::jxr;
    jxr.sigins = 2;
    jxr.pids = 1;
    jxr.auxouts = 1;
    jxr.demodFixedInputs = {std::nullopt};
    units->registerDeviceCallbacks(jxr);
    session.device = Device(units);
    auto unitChange = std::make_shared<LocalParameterBool>(session.context.page, false);
    parent->addLocalParameter(unitChange, "/local/unitchange");

    const std::string setpoint = "/dev1/pids/0/setpoint";
    auto edit = addEdit<HTMLObjectEdit>("double", {setpoint});
    boost::property_tree::ptree element;
    edit->processTemplateElement(element);
    report(setpoint, boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{1, 0.5}));
    EXPECT_NE(renderStep(*edit).find("<data childid=\"ed\" type=\"shown\">0.5\u2009V</data>"), std::string::npos);

    // The calculator takes the new input first, then the parameter and a pass announce it; in the
    // other order the control could still read the old unit. A failing ASSERT_TRUE leaves only
    // this lambda, not the test.
    const auto chooseInput = [&](int64_t input) {
        ASSERT_TRUE(units->onChangeSource("/dev1/pids/0/input", input));
        unitChange->set(true);
        session.pass();
    };
    // The demodulator's Y is in volts too: nothing to send.
    chooseInput(1);
    EXPECT_EQ(renderStep(*edit), "");
    // Its phase: the same number in degrees.
    chooseInput(3);
    EXPECT_EQ(renderStep(*edit), "<data childid=\"ed\" type=\"double\">0.5</data>\n"
                                 "<data childid=\"ed\" type=\"shown\">0.5\u2009deg</data>\n");
    // Reading or subscribing to the setpoint is allowed; only a recorded call that starts with
    // "set" and names its path counts as a write.
    for (const std::string& call : fake.state->calls) {
        EXPECT_FALSE(call.starts_with("set") && call.find(setpoint) != std::string::npos) << call;
    }
    parent->removeChild(edit);

    // An aux output that carries a phase still puts out volts: its template's unit stands.
    ASSERT_TRUE(units->onChangeSource("/dev1/auxouts/0/outputselect", int64_t{3}));
    const std::string auxValue = "/dev1/auxouts/0/value";
    auto aux = addEdit<HTMLObjectEdit>("double", {auxValue});
    setTemplateAttribute(element, "data-qounit", "V");
    aux->processTemplateElement(element);
    report(auxValue, boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{1, 0.25}));
    EXPECT_NE(renderStep(*aux).find("<data childid=\"ed\" type=\"shown\">0.25\u2009V</data>"), std::string::npos);
}

// A local value's unit is the text of the path its template names (a filter as time constant or bandwidth).
TEST_F(EditControlTest, ALocalValueTakesTheUnitItsTemplateNames) {
    auto edit = addEdit<HTMLObjectEditModule>("double", {"/local/tcbw"});
    auto unit = std::make_shared<LocalParameterString>(session.context.page, std::string("Hz"));
    parent->addLocalParameter(unit, "/local/tcbwunit");
    boost::property_tree::ptree element;
    setTemplateAttribute(element, "data-qounitpath", "/local/tcbwunit");
    edit->processTemplateElement(element);
    // 25000 is shown as 25 with the prefix k, hence kHz; once the unit is "s" the same number
    // reads 25 ks.
    session.subscription.set("/local/tcbw", 25000.0);
    session.pass();
    const std::string answer = renderStep(*edit);
    EXPECT_NE(answer.find("<data childid=\"ed\" type=\"shown\">25\u2009kHz</data>"), std::string::npos) << answer;

    // A new unit alone redraws the value (a sweep's start that stays 0 when the swept node changes).
    unit->set("s");
    session.pass();
    const std::string redrawn = renderStep(*edit);
    EXPECT_NE(redrawn.find("<data childid=\"ed\" type=\"shown\">25\u2009ks</data>"), std::string::npos) << redrawn;
}

// With two paths each fragment carries its index and no shown text is sent, even for the format
// double. The value 2.0 goes out as 2.
TEST_F(EditControlTest, ModuleAndLocalValuesInTheSubscriptionsTextForm) {
    auto edit = addEdit<HTMLObjectEditModule>("double", {"/local/a", "/local/b"});
    session.subscription.set("/local/a", 0.1);
    session.subscription.set("/local/b", 2.0);
    session.pass();
    EXPECT_EQ(renderStep(*edit),
              "<data childid=\"ed\" type=\"double\" index=\"0\">0.1</data>\n"
              "<data childid=\"ed\" type=\"double\" index=\"1\">2</data>\n" +
                  kWritable);
}

TEST_F(EditControlTest, APathWithoutHandlerIsLeftOutOfTheRender) {
    auto edit = std::make_shared<HTMLObjectEditModule>("ed", "string", "page", session.context.page);
    parent->addChild(edit, {"/local/a"});
    // Adds a second path without subscribing to it. The path is skipped, but it still counts, so
    // the first one gets an index; that one has a handler without a value and sends an empty
    // fragment.
    edit->addPath("/local/never-subscribed");
    ResponseChunkList chunks;
    edit->renderIfChanged(chunks.addChunk(), chunks);
    EXPECT_EQ(chunks.getChunks().back().stream.str(),
              "<data childid=\"ed\" type=\"string\" index=\"0\"></data>\n" + kWritable);
}

TEST_F(EditControlTest, TemplateAttributesSetTheInitialState) {
    struct Case {
        const char* name;
        std::string format;
        std::string element;
        std::string markup;
        std::string properties;
    };
    // The presence of an attribute decides, not its value: readonly="false" still gives a
    // read-only field. The class is replaced for the string field, while the double field keeps
    // "num".
    const std::vector<Case> cases = {
        {"read-only whatever the value", "double", R"(<input readonly="false" data-qoclass="num"/>)",
         "<input readonly=\"false\" data-qoclass=\"num\"/>",
         "<data childid=\"ed\" type=\"readonly\">1</data>\n"
         "<data childid=\"ed\" type=\"attribute\">{\"hidden\": \"\"}</data>\n"},
        {"hidden", "int", R"(<input hidden=""/>)", "<input hidden=\"\"/>",
         "<data childid=\"ed\" type=\"readonly\">0</data>\n"
         "<data childid=\"ed\" type=\"attribute\">{\"hidden\": \"hidden\"}</data>\n"},
        {"a string field gets its class", "string", R"(<input data-qoclass="num"/>)",
         "<input data-qoclass=\"input_string\"/>", kWritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a path the control has no values, so its render holds nothing but the two flag
        // fragments.
        HTMLObjectEditModule edit("ed", c.format, "page", session.context.page);
        auto page = parseXml(c.element);
        edit.processTemplateElement(page.get_child("input"));
        EXPECT_EQ(writeXml(page), c.markup);
        EXPECT_EQ(renderStep(edit), c.properties);
    }
}

TEST_F(EditControlTest, FlagsAreSentOnceWhenTheyChangeAndEverythingInsideAnEnclosingFragment) {
    auto edit = addEdit<HTMLObjectEditModule>("int", {"/local/n"});
    session.subscription.set("/local/n", int64_t{7});
    session.pass();
    renderStep(*edit);

    // The flag already has this value, so setting it again makes nothing due.
    edit->setReadOnly(false);
    EXPECT_EQ(renderStep(*edit), "");
    edit->setReadOnly(true);
    EXPECT_EQ(renderStep(*edit), "<data childid=\"ed\" type=\"readonly\">1</data>\n");
    edit->setReadOnly(false);
    EXPECT_EQ(renderStep(*edit), "<data childid=\"ed\" type=\"readonly\">0</data>\n");

    // The flags have not changed since the last step, yet both renders repeat them. At depth 1 the
    // enclosing fragment replaces the element on the page, and flags sent earlier would be lost
    // with it; at depth 0 markChanged() makes them due again.
    edit->markSelfChanged();
    EXPECT_EQ(renderStep(*edit, 1), "<data childid=\"ed\" type=\"int\">7</data>\n" + kWritable);
    edit->markChanged();
    EXPECT_EQ(renderStep(*edit), "<data childid=\"ed\" type=\"int\">7</data>\n" + kWritable);
}

}  // namespace
}  // namespace kelvor::test
