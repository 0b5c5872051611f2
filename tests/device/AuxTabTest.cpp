// The Aux Out tab of auxiliary output 2 ("aux2") on a JXR's page table: its zero buttons, its channel
// select fed by the configuration's range, and a configuration without that range.
#include "PresetPageFixture.hpp"
#include "device/HTMLTabAux.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvor::test {
namespace {

const std::string kAuxRange = R"(<range data-qoconfig="auxouts-signal-channel-select">)"
                              R"(<option value="auxout-signal">0</option><option feature="demods">1</option></range>)";

struct AuxPage : ConfiguredPage {
    explicit AuxPage(const std::string& rules = kAuxRange)
        : ConfiguredPage(rules, readingsOf("JXRLI", "", joined({units("demods", 4), units("auxouts", 4)}))) {
        select = std::make_shared<HTMLObjectSelect>("aux2demodselect", "int", "aux2", context.page,
                                                    context.instrument, ConfigRule{},
                                                    std::vector<std::string>{"/dev1234/auxouts/2/demodselect"});
        select->registerId();
        tab = std::make_shared<detail::HTMLTabAux>("aux2", "", "p", context.page, context.instrument);
        tab->onChildrenConstructed();
        tab->init();
        table.settle();
    }
    void instrument(const std::string& node, double value) {
        table.instrument("/dev1234/auxouts/2/" + node, value);
        table.settle();
    }
    void press(const std::string& button) {
        table.browser("/local/auxouts/2/" + button, int64_t{1});
        table.settle();
    }

    std::shared_ptr<HTMLObjectSelect> select;
    std::shared_ptr<detail::HTMLTabAux> tab;
};

TEST(AuxOutputTabTest, ZeroButtonsMoveTheOffsetOrThePreOffsetSoTheOutputReadsZero) {
    AuxPage f;
    f.instrument("offset", 0.2);
    f.instrument("value", 1.5);
    f.press("zero");
    EXPECT_NEAR(f.table.getDouble("/dev1234/auxouts/2/offset"), -1.3, 1e-12);

    // Pre-offset in the signal's unit: value / scale of it; a scale of 0 moves nothing.
    f.instrument("value", 2.0);
    f.press("prezero");
    EXPECT_EQ(f.table.getDouble("/dev1234/auxouts/2/preoffset"), 0.0) << "scale 0";
    f.instrument("scale", 10.0);
    f.press("prezero");
    EXPECT_NEAR(f.table.getDouble("/dev1234/auxouts/2/preoffset"), -0.2, 1e-12);
}

TEST(AuxOutputTabTest, AMissingChannelRangeIsAnErrorOutOfTheOutputSelect) {
    AuxPage f("");
    try {
        f.instrument("outputselect", 1.0);
        ADD_FAILURE() << "no error for a configuration without the range";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
    // The marks of a chosen signal are set before the lookup.
    EXPECT_FALSE(f.table.entryOf("/dev1234/auxouts/2/scale").readOnly);
    AuxPage manual("");
    EXPECT_THROW(manual.instrument("outputselect", -1.0), std::out_of_range);
    EXPECT_TRUE(manual.table.entryOf("/dev1234/auxouts/2/scale").readOnly);
}

}  // namespace
}  // namespace kelvor::test
