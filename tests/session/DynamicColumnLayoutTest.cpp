/*
 * Runs the column layout over a table of widths and instruments and reads back the toggles it
 * sets. Each case gets a fresh session and detected device, registers the toggles and the layout
 * switch, and then passes a root width. The parameters have to be registered before the update,
 * which works on them through the subscription. The last test turns the switch off and expects the
 * toggles to keep their starting value.
 */
#include "LayoutParameters.hpp"
#include "model/DeviceTestSupport.hpp"
#include "session/DynamicColumnLayout.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using test::joined;
using test::readingsOf;
using test::units;

const std::vector<std::string> kToggles = {
    "/local/trigcol",       "/local/phasecol",        "/local/outampcol",     "/local/sigincol",
    "/local/sigoutcol",     "/local/devmoncol",       "/local/devstatcol",    "/local/devpresetscol",
    "/local/auxoutprogcol", "/local/auxoutlimitscol", "/local/cfgsessioncol", "/local/modgencol",
    "/local/modphasecol"};

struct LayoutCase {
    std::string name;
    DeviceReadings readings;
    // The available width: the root width less 69.
    int32_t available;
    // Holds just the toggles a case is about; the others are registered but not compared.
    std::map<std::string, int64_t> expected;
};

TEST(DynamicColumnLayoutTest, ColumnsThatFitTheWidthAndTheInstrument) {
    const auto kx2 = readingsOf("KX2LI", "", joined({units("demods", 6)}));
    const auto kx2Multi = readingsOf("KX2LI", "RQK", joined({units("demods", 6)}));
    const auto jxr = readingsOf("JXRLI", "", joined({units("demods", 8)}));
    // Neighbouring widths pin the thresholds: 1526 still shows the trigger column and 1525 does
    // not, and 1182 against 1181 does the same for the session column.
    const std::vector<LayoutCase> cases = {
        {"all lock-in columns",
         kx2,
         1526,
         {{"/local/trigcol", 1}, {"/local/phasecol", 1}, {"/local/outampcol", 1}, {"/local/sigincol", 1}}},
        {"trigger column first to go", kx2, 1525, {{"/local/trigcol", 0}, {"/local/phasecol", 1}}},
        {"only the output column",
         kx2,
         1300,
         {{"/local/outampcol", 0}, {"/local/sigincol", 0}, {"/local/sigoutcol", 1}}},
        {"no lock-in column", kx2, 1145, {{"/local/sigoutcol", 0}}},
        {"multi-demodulator inputs and outputs",
         kx2Multi,
         1400,
         {{"/local/outampcol", 0}, {"/local/sigincol", 1}, {"/local/sigoutcol", 1}}},
        {"multi-demodulator amplitude column",
         kx2Multi,
         1506,
         {{"/local/outampcol", 1}, {"/local/phasecol", 0}}},
        {"KX2 device columns",
         kx2,
         900,
         {{"/local/devmoncol", 0}, {"/local/devstatcol", 1}, {"/local/devpresetscol", 1}}},
        {"other families need more room",
         jxr,
         900,
         {{"/local/devmoncol", 0}, {"/local/devstatcol", 0}, {"/local/devpresetscol", 0}}},
        {"session column shown", kx2, 1182, {{"/local/cfgsessioncol", 1}, {"/local/auxoutprogcol", 1}}},
        {"session column hidden", kx2, 1181, {{"/local/cfgsessioncol", 0}, {"/local/auxoutlimitscol", 0}}},
        {"modulation pair", kx2, 900, {{"/local/modgencol", 1}, {"/local/modphasecol", 0}}},
        {"no modulation column", kx2, 882, {{"/local/modgencol", 0}, {"/local/modphasecol", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::UiTestSession session;
        test::DetectedDevice detected(c.readings);
        const auto parameters = test::makeLayoutParameters(session.context);
        // 7 is neither 0 nor 1, so a toggle the layout fails to write cannot pass for a decision.
        parameters->add(kToggles, 7);
        parameters->add({"/local/dynamiclilayout"}, 1);
        // The layout takes the root width, so the 69 is added back: the case of 1526 passes 1595.
        updateDynamicLayout(session.subscription, detected.device, c.available + 69);
        for (const auto& [path, value] : c.expected) {
            EXPECT_EQ(session.subscription.getInt(path), value) << path;
        }
    }
}

TEST(DynamicColumnLayoutTest, SwitchedOffLeavesTheTogglesAlone) {
    test::UiTestSession session;
    const auto parameters = test::makeLayoutParameters(session.context);
    parameters->add(kToggles, 7);
    parameters->add({"/local/dynamiclilayout"}, 0);
    // 3000 less 69 leaves 2931, more than the widest case above, so it is the switch and not a
    // lack of room that keeps the 7s.
    updateDynamicLayout(session.subscription, Device(), 3000);
    for (const auto& path : kToggles) {
        EXPECT_EQ(session.subscription.getInt(path), 7) << path;
    }
}

}  // namespace
}  // namespace kelvor
