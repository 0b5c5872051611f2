/*
 * Loads the configuration and texts from the source tree's resources and checks them against four
 * simulated instruments. For each one, detection turns the readings into a Device, the
 * configuration is loaded for it, and the resulting rules, ranges and select options are compared
 * with the expected values or with the device's own feature counts. This catches a rule, range or
 * text that is missing for one family only.
 */
#include "DeviceTestSupport.hpp"
#include "base/WebServerProperties.hpp"
#include "model/LocalizeMap.hpp"
#include "model/UIConfig.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvor {
namespace {

using test::DetectedDevice;
using test::joined;
using test::readingsOf;
using test::units;

// The path points into the source tree, so an edit to a resource file is tested without copying it
// first.
const std::filesystem::path resources = test::sourceDir() / "resources";

// One simulated instrument together with the values that differ between families or options.
// Checks that are the same for all instruments stand directly in the loop.
struct ShippedCase {
    DeviceReadings readings;
    std::string siginRangeLabel;
    std::size_t auxoutChoices;
    bool hasPidSelects;
    std::size_t oscillators;
};

TEST(ShippedConfigurationTest, EveryFamilyGetsItsRulesRangesAndTexts) {
    const WebServerProperties settings("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005,
                                       resources.string(), "", "", 0, 5);
    LocalizeMap texts;
    fillLocalizeReplaceParams(texts, resources / "localization.xml");
    // The two KX2LI cases differ in their options and units: with PID there are pids and 2
    // oscillators, with MF there are no pids and 4 oscillators. The RQIA is the one with 6 aux
    // output choices instead of 5.
    const std::vector<ShippedCase> cases = {
        {readingsOf("KX2LI", "PID", joined({units("demods", 6), units("pids", 4), units("oscs", 2)})), "1 mV", 5,
         true, 2},
        {readingsOf("KX2LI", "MF", joined({units("demods", 6), units("oscs", 4)})), "1 mV", 5, false, 4},
        {readingsOf("JXRAWG", "", joined({units("demods", 8), units("awgs", 1), units("oscs", 4)})), "10 mV", 5,
         false, 4},
        {readingsOf("RQIA", "MD", joined({units("demods", 4), units("imps", 1), units("oscs", 2)})), "3 mV", 6,
         false, 2},
    };
    for (const auto& shipped : cases) {
        SCOPED_TRACE(shipped.readings.deviceType);
        const DetectedDevice detected(shipped.readings);
        // The device belongs to detected, so detected must stay alive as long as this reference is
        // used.
        const Device& device = detected.device;
        // A new configuration for each case keeps the rules loaded for one family from showing up
        // in the next.
        UIConfig config(settings);
        config.loadDeviceConfig(device);
        const SessionRules rules{OptionalService<UIConfig>(&config), {}};

        EXPECT_EQ(config.getThemeColors(0).size(), 8u);
        EXPECT_EQ(config.getThemeCssFile(1), "css/qo-theme-black/qo-plot-save_black.css");
        for (const char* key :
             {"plotter-signaltype-select", "sweeper-signaltype-select", "swtrigger-signaltype-select"}) {
            EXPECT_FALSE(config.getRule(key).options.empty()) << key;
        }
        // Property trees keep attributes under "<xmlattr>", so this reads the format attribute of
        // the rule's element.
        EXPECT_EQ(config.getRule("default.input.number").element.get<std::string>("<xmlattr>.format"),
                  "%.6g");
        EXPECT_EQ(config.getRule("sigin-range").options.front().label, shipped.siginRangeLabel);
        EXPECT_EQ(device.createChannelSelectOptions(rules, "auxouts-channel-select", "").size(),
                  shipped.auxoutChoices);
        // The range must be there exactly when the instrument has pids. The channel selects are
        // therefore checked only in that case.
        EXPECT_EQ(config.getRanges().contains("pid-inputsignal-channel-select"), shipped.hasPidSelects);
        if (shipped.hasPidSelects) {
            // The channels follow the kind: demodulators for a demodulated input, aux outputs for an offset.
            EXPECT_EQ(getPidInputChannelSelectConfig(device, config, 2).size(),
                      device.featureCount(Feature_enum::demods));
            EXPECT_EQ(getPidOutputChannelSelectConfig(device, config, 3).size(),
                      device.featureCount(Feature_enum::auxouts));
        }
        EXPECT_EQ(config.getRule("demod-layout").getUIBlock("demod-row").regularCases.size(), 2u);
        EXPECT_EQ(config.getRule("file-manager").rfmConfig.layoutType, 2);
        EXPECT_TRUE(config.hasPresetGroup("plotter"));
        EXPECT_EQ(
            device.createChannelSelectOptions(rules, config.getRule("demod-select").parametricOptions, "")
                .size(),
            device.featureCount(Feature_enum::demods));
        // Oscillator selects (a demodulator's, a modulation unit's) offer every oscillator the instrument has.
        const ConfigRule& oscillators = config.getRule("demod-osc-select");
        EXPECT_EQ(oscillators.parametricLabel, "Osc ");
        // The path names a modulation unit although no case lists one. The number of choices must
        // still be that of the oscillators, for example 2 for the first case.
        EXPECT_EQ(device.createChannelSelectOptions(rules, oscillators.parametricOptions,
                                                    "/dev1234/mods/0/carrier/oscselect").size(),
                  shipped.oscillators);

        // The session dialog asks for its tooltip at every render: a missing text would log each time.
        EXPECT_NE(lookupLocalizeParam("loc.sessionDialogLocalOnly.tooltip", texts, device.deviceFamilyName(),
                                      device.getOptions()),
                  "loc.sessionDialogLocalOnly.tooltip");
        // The help text must mention the same range as the first option of the select, for example
        // "3 mV" for the RQIA. This ties the localization file to the configuration, and changing
        // the label in only one of them fails here.
        EXPECT_NE(lookupLocalizeParam("sigins-range", texts, device.deviceFamilyName(), device.getOptions())
                      .find(shipped.siginRangeLabel),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kelvor
