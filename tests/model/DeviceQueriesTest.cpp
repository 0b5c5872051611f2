/*
 * Checks what a detected Device answers about itself: unit counts and capabilities, the error
 * texts of illegal queries, and the option lists for select boxes. The fixture detects a KX2LI
 * from a made-up node listing, and tests that need another model, option or listing detect their
 * own. Two helpers turn results into plain text, errorOf for thrown messages and valuesOf for
 * option lists, so that whole outcomes can be compared at once.
 */
#include "DeviceTestSupport.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using test::DetectedDevice;
using test::joined;
using test::readingsOf;
using test::units;

// Only QOAPIException is turned into text; any other exception escapes and fails the test. A query
// that returns normally gives "no error", which then shows up as a mismatch with the expected
// message.
std::string errorOf(const std::function<void()>& query) {
    try {
        query();
    } catch (const QOAPIException& error) {
        return error.getMessage();
    }
    return "no error";
}

std::vector<std::string> valuesOf(const SelectOptionList& options) {
    std::vector<std::string> values;
    for (const auto& option : options) {
        // Writes value, colon and label, with a star on the selected entry: "1:2*" is value 1,
        // label 2, selected.
        values.push_back(option->getValue() + ":" + option->getLabel() + (option->isSelected() ? "*" : ""));
    }
    return values;
}

class DeviceQueriesTest : public ::testing::Test {
protected:
    // A KX2LI with six listed demodulators, three oscillators, two inputs and three preset records.
    DetectedDevice kx2li{readingsOf("KX2LI", "",
                                    joined({units("demods", 6), units("oscs", 3), units("sigins", 2),
                                            units("system/preset/records", 3), units("mods", 2)}))};
    const Device& device = kx2li.device;
};

TEST_F(DeviceQueriesTest, RangesOfTheDemodulatorKinds) {
    // The eight are the six listed demodulators plus the two of the external references.
    EXPECT_EQ(device.featureCount(Feature_enum::alldemods), 8u);
    EXPECT_EQ(device.featureCount(Feature_enum::amplitudes), 8u);
    EXPECT_EQ(device.getFeatureCaps(Feature_enum::fulldemods).size(), 6u);
    // Comparing the data pointers shows that the name "demods" and the enum alldemods give a view
    // of the same storage, not two equal copies.
    EXPECT_EQ(device.getFeatureCaps("demods").data(), device.getFeatureCaps(Feature_enum::alldemods).data());
    EXPECT_EQ(device.getFeatureCaps("extrefs").size(), 2u);
    EXPECT_EQ(device.getCap(Feature_enum::extrefs, 0, "iochannel"), 6u);
    EXPECT_EQ(device.getCap(Feature_enum::fulldemods, 5, "fulldemod"), 5u);
    // The listing holds no tamps, so this count does not come from listed nodes.
    EXPECT_EQ(device.getFeatureCaps("tamps").size(), 2u);
}

TEST_F(DeviceQueriesTest, IllegalQueriesName) {
    // The queries are wrapped in lambdas so that they run inside errorOf and not while the table
    // is built. The indices sit just past the end: 8 for eight demodulators, 2 for two references
    // or modulators. The enum amplitudes can be counted, yet its name is refused, and "Demods"
    // shows that names are case-sensitive.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { device.featureCount(static_cast<Feature_enum>(29)); }, "Illegal feature enum."},
        {[&] { device.getFeatureCaps(Feature_enum::dios); }, "Illegal feature enum."},
        {[&] { device.getFeatureCaps("amplitudes"); }, "Illegal feature amplitudes."},
        {[&] { device.getFeatureCaps("dios"); }, "Illegal feature dios."},
        {[&] { device.getFeatureCaps("Demods"); }, "Illegal feature Demods."},
        {[&] { device.getCap(Feature_enum::extrefs, 2, "iochannel"); }, "Feature index out of range."},
        {[&] { device.getCap(Feature_enum::oscs, 0, "fulldemod"); }, "Capability not defined."},
        {[&] { device.demodGetFeature("fulldemod", 8); }, "Demodulator index out of range."},
        {[&] { device.demodHasFeature("fulldemod", 8); }, "Demodulator index out of range."},
        {[&] { device.extRefGetFeature("extrefdemod", 2); }, "ExtRef index out of range."},
        {[&] { device.modGetFeature("moddemod", 2); }, "Modulator index out of range."},
        {[&] { device.createSelectOptions("bogus"); }, "Unknown device feature."},
    };
    for (const auto& [query, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(errorOf(query), message);
    }
    EXPECT_EQ(device.modGetFeature("moddemod", 1), 3u);
}

TEST_F(DeviceQueriesTest, IndexSelects) {
    // Values count from 0 and labels from 1; the second argument is the value to select.
    EXPECT_EQ(valuesOf(device.createSelectOptions(Feature_enum::oscs, 1)),
              (std::vector<std::string>{"0:1", "1:2*", "2:3"}));
    // A selected index beyond the list falls back to the first entry.
    EXPECT_EQ(valuesOf(device.createSelectOptions(Feature_enum::oscs, 7)),
              (std::vector<std::string>{"0:1*", "1:2", "2:3"}));
    // Two options appear although readingsOf lists only auxins/0.
    EXPECT_EQ(device.selectOptionCount(Feature_enum::auxins), 2u);
    // An empty name gives an empty list, while the unknown name "bogus" above throws.
    EXPECT_TRUE(device.createSelectOptions("").empty());
    EXPECT_EQ(device.createSelectOptions("sigins").size(), 2u);
    // Three listed records give the factory entry and two flash entries; without any listed record
    // the factory entry remains, as the bare device below shows.
    EXPECT_EQ(valuesOf(device.createPresetSelectOptions()),
              (std::vector<std::string>{"0:Factory", "1:Flash 1", "2:Flash 2"}));
    // Six and not eight: the demodulators of the external references are left out.
    EXPECT_EQ(valuesOf(device.createDemodSelectOptions()).size(), 6u);

    const DetectedDevice rq(readingsOf("RQLI", "", units("demods", 4)));
    // Without the MD option an RQLI offers one demodulator fewer than listed, 4 - 1 = 3; with MD
    // it offers all 4. With none listed the count stays at 0 and does not wrap below it.
    EXPECT_EQ(valuesOf(rq.device.createSelectOptions(Feature_enum::alldemods, 0)),
              (std::vector<std::string>{"0:1*", "1:2", "2:3"}));
    const DetectedDevice rqWithMD(readingsOf("RQLI", "MD", units("demods", 4)));
    EXPECT_EQ(rqWithMD.device.selectOptionCount(Feature_enum::alldemods), 4u);
    const DetectedDevice bare(readingsOf("RQLI", "", {}));
    EXPECT_EQ(bare.device.selectOptionCount(Feature_enum::alldemods), 0u);
    EXPECT_EQ(valuesOf(bare.device.createPresetSelectOptions()), (std::vector<std::string>{"0:Factory"}));
}

TEST_F(DeviceQueriesTest, PresetOptionsAreOfTheirOwnKindAndTakeANewLabel) {
    const SelectOptionList presets = device.createPresetSelectOptions();
    // back() on an empty list is undefined, so the test has to stop here if there are no presets.
    ASSERT_FALSE(presets.empty());
    for (const auto& option : presets) {
        EXPECT_NE(std::dynamic_pointer_cast<PresetSelectOption>(option), nullptr) << option->getValue();
    }
    presets.back()->setLabel("Flash \"B\"");
    EXPECT_EQ(presets.back()->getLabel(), "Flash \"B\"");
}

TEST_F(DeviceQueriesTest, ChannelSelectsOfDemodulators) {
    // Demodulator 1 has fixed input and oscillator 0 (no select nodes listed); 7 is the second reference.
    EXPECT_EQ(valuesOf(device.createOscSelectOptions("/dev1234/demods/1/oscselect")),
              (std::vector<std::string>{"0:1"}));
    // The path is matched without regard to case.
    EXPECT_EQ(valuesOf(device.createOscSelectOptions("/DEV1234/DEMODS/7/OSCSELECT")),
              (std::vector<std::string>{"1:2"}));
    // A path that belongs to no demodulator gets the full list of three oscillators.
    EXPECT_EQ(valuesOf(device.createOscSelectOptions("/dev1234/sigouts/0/enables/0")),
              (std::vector<std::string>{"0:1", "1:2", "2:3"}));
    // An index past the eight demodulators gives an empty list here, whereas demodGetFeature
    // throws for it.
    EXPECT_TRUE(device.createOscSelectOptions("/dev1234/demods/9/oscselect").empty());
    EXPECT_TRUE(device.createAdcSelectOptions("/dev1234/demods/9/adcselect").empty());
    // The input query answers nothing for an oscselect path, even for an existing demodulator.
    EXPECT_TRUE(device.createAdcSelectOptions("/dev1234/demods/1/oscselect").empty());
    EXPECT_EQ(valuesOf(device.createAdcSelectOptions("/dev1234/demods/4/adcselect")),
              (std::vector<std::string>{"1:2"}));

    // Listing the adcselect node makes the input of demodulator 0 selectable, so both inputs are
    // offered instead of one fixed entry.
    const DetectedDevice selectable(readingsOf(
        "KX2LI", "", joined({{"/dev1234/demods/0", "/dev1234/demods/0/adcselect"}, units("sigins", 2)})));
    EXPECT_EQ(valuesOf(selectable.device.createAdcSelectOptions("/dev1234/demods/0/adcselect")),
              (std::vector<std::string>{"0:1", "1:2"}));
}

}  // namespace
}  // namespace kelvor
