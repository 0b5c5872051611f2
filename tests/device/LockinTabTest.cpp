#include "DevicePageTable.hpp"
#include "base/LogCapture.hpp"
#include "device/HTMLTabLockin.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kelvor::test {
namespace {

// The lock-in tab beside the device handler of a KX2 with its two PLL units, whose demodulators 6 and 7 are
// the external reference's; the control paths the usage rules touch are on the page for the first
// `shownDemods` demodulators (a real page shows no row of the external reference's).
struct LockinPage {
    // A control of the page, bound to its path.
    struct Control : SubscriberBase {
        using SubscriberBase::SubscriberBase;
        void handleChange(const std::string& /*path*/) override {}
    };

    explicit LockinPage(int shownDemods = 8) : page(kx2Readings("", 2)) {
        for (int demod = 0; demod < shownDemods; ++demod) {
            for (const std::string& control : lockedControls(demod)) {
                controls.push_back(std::make_shared<Control>(page.context.page, "control"));
                page.table.subscribe(control, controls.back(), NodeDataType::none);
            }
        }
        for (int osc = 0; osc < 2; ++osc) {
            page.table.entries["/dev1234/oscs/" + std::to_string(osc) + "/freq"];
        }
        tab = std::make_shared<detail::HTMLTabLockin>("lockin", "", "", page.context.page, page.context.instrument);
        tab->init();
        page.table.settle();
    }

    static std::vector<std::string> lockedControls(int demod) {
        const std::string n = std::to_string(demod);
        return {"/dev1234/demods/" + n + "/oscselect", "/dev1234/demods/" + n + "/harmonic",
                "/dev1234/demods/" + n + "/phaseshift", "/dev1234/demods/" + n + "/sinc",
                "/local/phase/" + n + "/auto",          "/dev1234/demods/" + n + "/adcselect",
                "/dev1234/demods/" + n + "/order",      "/dev1234/demods/" + n + "/timeconstant",
                "/local/demods/" + n + "/tcbw",
                "/local/demods/" + n + "/demodusage",   "/dev1234/demods/" + n + "/enable",
                "/dev1234/demods/" + n + "/rate"};
    }
    // The controls of the demodulator that are read-only, by their last two levels.
    std::set<std::string> readOnly(int demod) {
        std::set<std::string> locked;
        for (const std::string& control : lockedControls(demod)) {
            if (page.table.entryOf(control).readOnly) {
                const std::size_t cut = control.rfind('/', control.rfind('/') - 1);
                locked.insert(control.substr(cut + 1));
            }
        }
        return locked;
    }
    void mark(int demod, int64_t usage) {
        page.table.browser("/local/demods/" + std::to_string(demod) + "/demodusage", usage);
        page.table.settle();
    }

    DevicePage page;
    std::vector<std::shared_ptr<Control>> controls;
    std::shared_ptr<detail::HTMLTabLockin> tab;
};

TEST(LockinTabTest, AHoldersBitsLockExactlyItsControls) {
    LockinPage f;
    struct Case {
        int demod;
        int64_t usage;
        std::set<std::string> locked;
    };
    const Case cases[] = {
        {0, 0, {"0/demodusage"}},
        {0, 0x04, {"0/phaseshift", "0/demodusage"}},
        {0, 0x01,
         {"0/oscselect", "0/harmonic", "0/phaseshift", "0/auto", "0/adcselect", "0/order", "0/timeconstant",
          "0/tcbw", "0/demodusage"}},
        {0, 0x10,
         {"0/oscselect", "0/harmonic", "0/sinc", "0/adcselect", "0/order", "0/timeconstant", "0/tcbw",
          "0/demodusage", "0/enable", "0/rate"}},
        {2, 0x02, {"2/oscselect", "2/order", "2/timeconstant", "2/tcbw", "2/demodusage"}},
        {2, 0, {"2/demodusage"}},
        // The external reference's own demodulator keeps its usage field for switching it.
        {6, 0x08, {"6/sinc", "6/order", "6/timeconstant", "6/tcbw"}},
        {6, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.demod) + " usage " + std::to_string(c.usage));
        f.mark(c.demod, c.usage);
        EXPECT_EQ(f.readOnly(c.demod), c.locked);
    }
}

TEST(LockinTabTest, AnOscillatorFrequencyBelongsToAControllingHolder) {
    LockinPage f;
    for (const auto& [usage, locked] : std::vector<std::pair<int64_t, bool>>{
             {0x01, false}, {0x02, true}, {0x04, true}, {0x08, true}, {0x10, false}, {0, false}}) {
        SCOPED_TRACE(usage);
        f.page.table.browser("/local/oscs/1/oscusage", usage);
        f.page.table.settle();
        EXPECT_EQ(f.page.table.entryOf("/dev1234/oscs/1/freq").readOnly, locked);
    }
}

TEST(LockinTabTest, OnKx2APllAndItsExternalReferenceDemodulatorFollowEachOther) {
    LockinPage f;
    f.mark(6, 0x08);
    ASSERT_EQ(f.page.table.writesTo("/dev1234/plls/0/enable").size(), 1u);
    EXPECT_EQ(f.page.table.writesTo("/dev1234/plls/0/enable").front().value, "1");
    f.page.table.instrument("/dev1234/plls/1/enable", int64_t{1});
    f.page.table.settle();
    EXPECT_EQ(f.page.intAt("/local/demods/7/demodusage"), 0x08);

    // A PID holds demodulator 7 as well: switching the PLL off takes only the external reference's bit.
    f.mark(7, 0x0c);
    f.page.table.instrument("/dev1234/plls/1/enable", int64_t{0});
    f.page.table.settle();
    EXPECT_EQ(f.page.intAt("/local/demods/7/demodusage"), 0x04);
    EXPECT_EQ(f.readOnly(7), (std::set<std::string>{"7/phaseshift", "7/demodusage"}));
}

TEST(LockinTabTest, AnExternalReferenceDemodulatorWithoutARowLocksNothingThatIsNotThere) {
    LockinPage f(6);
    test::LogCapture log(logging::warning);
    f.mark(6, 0x08);
    EXPECT_EQ(f.page.table.writesTo("/dev1234/plls/0/enable").size(), 1u);
    EXPECT_EQ(log.records(), std::vector<std::string>{});
}

TEST(LockinTabTest, AmplitudeUsageLocksOnlyShownAmplitudes) {
    LockinPage f;
    // The handler shows the amplitude in the page's unit; the enable of output 1 has no control here.
    const std::string amplitude = "/local/dev1234/sigouts/0/amplitudes/6";
    f.page.table.browser("/local/dev1234/sigouts/0/amplitudeusage/6", int64_t{4});
    f.page.table.settle();
    EXPECT_TRUE(f.page.table.entryOf(amplitude).readOnly);
    f.page.table.browser("/local/dev1234/sigouts/0/amplitudeusage/6", int64_t{0});
    f.page.table.settle();
    EXPECT_FALSE(f.page.table.entryOf(amplitude).readOnly);
}

// An RQ without the options DEMODRQ and IA has no enable, rate or trigger source for the demodulators that
// can serve the external reference; with either option they are there.
TEST(LockinTabTest, OnAnRqWithoutItsOptionsTheExternalReferenceDemodulatorsShowNoEnableRateOrTrigger) {
    for (const char* options : {"", "IA", "DEMODRQ"}) {
        SCOPED_TRACE(std::string("options ") + options);
        DevicePage page(readingsOf("RQLI", options, joined({selectableDemods(4), units("oscs", 2),
                                                              units("sigins", 2), units("sigouts", 1)})));
        auto tab = std::make_shared<detail::HTMLTabLockin>("lockin", "", "", page.context.page,
                                                           page.context.instrument);
        tab->init();
        page.table.settle();
        const Device& device = page.detected.device;
        std::size_t extRefDemods = 0;
        for (int demod = 0; demod < 4; ++demod) {
            const bool extRef = device.demodHasFeature("extrefchannel", static_cast<uint64_t>(demod));
            extRefDemods += extRef ? 1 : 0;
            const bool gone = extRef && std::string(options).empty();
            const std::string n = std::to_string(demod);
            for (const std::string& control : {"/dev1234/demods/" + n + "/enable", "/dev1234/demods/" + n + "/rate",
                                               "/local/demods/" + n + "/triggersource"}) {
                SCOPED_TRACE(control);
                // A control nothing binds has no marks to carry.
                if (!gone && !page.table.entries.contains(control)) {
                    continue;
                }
                EXPECT_EQ(page.table.entryOf(control).hidden, gone);
                EXPECT_EQ(page.table.entryOf(control).readOnly, gone);
            }
        }
        EXPECT_GT(extRefDemods, 0u);
    }
}

}  // namespace
}  // namespace kelvor::test
