// The modulation, graphical lock-in, arithmetic unit and KX2 amplifier tabs on the device page's path table:
// what each shows, locks and writes as the instrument and the user change values.
#include "DevicePageTable.hpp"
#include "device/HTMLTabAU.hpp"
#include "device/HTMLTabGraphLockin.hpp"
#include "device/HTMLTabKx2Amp.hpp"
#include "device/HTMLTabMod.hpp"
#include "client/QOAPIException.hpp"
#include "node/Data.hpp"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace kelvor::test {
namespace {

// A JXR with two modulation units (demodulators 0 to 2 and 4 to 6), two cartesian and two polar
// arithmetic units.
DeviceReadings modulatedJxr(const std::string& options = "MOD") {
    // The options go straight to the plain JXR readings, and the arithmetic units are appended to
    // their node list. One set of readings can thus serve the modulation, graphical and arithmetic
    // tabs.
    DeviceReadings readings = jxrReadings(options);
    for (const auto& unit : joined({units("aucarts", 2), units("aupolars", 2)})) {
        readings.nodes.push_back(unit);
    }
    return readings;
}

struct ModPage {
    // The tab is initialised and settled before the writes are cleared, so each test starts with
    // an empty list and sees only the writes it causes.
    ModPage() : page(modulatedJxr()) {
        tab = std::make_shared<detail::HTMLTabMod>("mod", "", "", page.context.page, page.context.instrument);
        tab->init();
        page.table.settle();
        page.table.writes.clear();
    }
    // Takes a path relative to the device and passes numbers as doubles, selectors and switches
    // included.
    void instrument(const std::string& relative, double value) {
        page.table.instrument("/dev1234/" + relative, value);
        page.table.settle();
    }
    // Takes a path below the tab's own units, so "0/carrierfreq" means unit 0. Shared local paths,
    // such as the oscillator usage, do not fit this prefix and go through the table directly.
    void browser(const std::string& local, double value) {
        page.table.browser("/local/mod/mods/" + local, value);
        page.table.settle();
    }
    DevicePageTable::Entry& entry(const std::string& path) { return page.table.entryOf(path); }

    // Declared before the tab so that the tab is released first, while the page it was built on
    // still exists.
    DevicePage page;
    std::shared_ptr<detail::HTMLTabMod> tab;
};

TEST(ModulationTabTest, TheModeDecidesWhichSidebandControlsApplyAndHowTheyAreLabelled) {
    ModPage f;
    struct Case {
        double mode;
        bool sideband1ReadOnly;
        const char* label0;
        const char* label1;
        bool amplitudesHidden;
        bool sideband1AmplitudeReadOnly;
    };
    // Only mode 2 opens the controls of sideband 1. Mode 1 is the one that swaps the amplitudes
    // for the index and the peak deviation switch, and it changes both labels to match.
    for (const Case& c : {Case{0, true, "Modulation", "Modulation", false, true},
                          Case{1, true, "Index", "Peak Dev (Hz)", true, true},
                          Case{2, false, "Amplitude", "Amplitude", false, false},
                          Case{3, true, "Amplitude", "Amplitude", false, true}}) {
        SCOPED_TRACE(c.mode);
        f.instrument("mods/0/mode", c.mode);
        // The mode of sideband 0 is in this list on purpose: it is locked and opened together with
        // the controls of sideband 1.
        for (const char* control : {"sidebands/1/oscselect", "sidebands/1/harmonic", "sidebands/0/mode",
                                    "sidebands/1/order"}) {
            EXPECT_EQ(f.entry(std::string("/dev1234/mods/0/") + control).readOnly, c.sideband1ReadOnly) << control;
        }
        EXPECT_EQ(f.entry("/local/mod/mods/0/sideband1freq").readOnly, c.sideband1ReadOnly);
        EXPECT_EQ(f.page.textAt("/local/mod/mods/0/sideband0label"), c.label0);
        EXPECT_EQ(f.page.textAt("/local/mod/mods/0/sideband1label"), c.label1);
        EXPECT_EQ(f.entry("/dev1234/mods/0/sidebands/0/amplitude").hidden, c.amplitudesHidden);
        // The index and the deviation switch are shown exactly when the amplitude is hidden, so
        // one flag of the case describes all three.
        EXPECT_EQ(f.entry("/dev1234/mods/0/index").hidden, !c.amplitudesHidden);
        EXPECT_EQ(f.entry("/dev1234/mods/0/freqdevenable").hidden, !c.amplitudesHidden);
        if (c.mode != 1) {
            EXPECT_EQ(f.entry("/dev1234/mods/0/sidebands/1/amplitude").readOnly, c.sideband1AmplitudeReadOnly);
        }
    }
    // The loop ended in mode 3, where the switch has no label. The return to mode 1 brings its
    // text back and also prepares the peak mode checks below.
    EXPECT_EQ(f.page.textAt("/local/mod/mods/0/freqdevenablelabel"), "");
    f.instrument("mods/0/mode", 1);
    EXPECT_EQ(f.page.textAt("/local/mod/mods/0/freqdevenablelabel"), "Enable FM Peak Mode");
    // FM peak mode: the deviation is entered, the index follows; without it the reverse.
    for (const bool peak : {true, false}) {
        SCOPED_TRACE(peak);
        // Exactly one of the two fields can be edited at a time. On and then off shows that the
        // lock really moves from one to the other.
        f.instrument("mods/0/freqdevenable", peak ? 1 : 0);
        EXPECT_EQ(f.entry("/dev1234/mods/0/freqdev").readOnly, !peak);
        EXPECT_EQ(f.entry("/dev1234/mods/0/index").readOnly, peak);
    }
}

TEST(ModulationTabTest, ChannelFrequenciesFollowTheirOscillatorsAndAnEntryWritesTheOscillator) {
    ModPage f;
    // Puts the second unit's carrier on oscillator 0 as well, so a single frequency report has to
    // reach the fields of both units.
    f.instrument("mods/1/carrier/oscselect", 0);
    f.instrument("oscs/0/freq", 2000.0);
    EXPECT_EQ(f.page.doubleAt("/local/mod/mods/0/carrierfreq"), 2000.0);
    EXPECT_EQ(f.page.doubleAt("/local/mod/mods/1/carrierfreq"), 2000.0) << "both carriers on oscillator 1";
    EXPECT_TRUE(f.page.table.writesTo("/dev1234/oscs").empty()) << "showing writes nothing";

    // The carrier moves to oscillator 2 before the entry, so the write must follow the current
    // selection and not the oscillator the field showed first.
    f.instrument("mods/0/carrier/oscselect", 2);
    f.browser("0/carrierfreq", 1500.0);
    ASSERT_EQ(f.page.table.writesTo("/dev1234/oscs/2/freq").size(), 1u);
    EXPECT_EQ(f.page.table.writesTo("/dev1234/oscs/2/freq").front().value, "1500");

    // The unit's second channel is demodulator 5 for unit 1 (demodulators 4 to 6).
    f.instrument("demods/5/freq", 99900.0);
    EXPECT_EQ(f.page.doubleAt("/local/mod/mods/1/sideband0demodfreq"), 99900.0);

    // A PLL, PID or modulator on the carrier's oscillator locks its frequency; the others leave it.
    for (const auto& [usage, locked] : std::vector<std::pair<int64_t, bool>>{{2, true}, {8, false}, {16, false},
                                                                              {4, true}, {0, false}}) {
        SCOPED_TRACE(usage);
        // Oscillator 2 is the one unit 0's carrier was moved to above. The usages 2 and 4 lock the
        // field and 8, 16 and 0 release it; the order alternates so that the lock is set, released
        // and set again.
        f.page.table.browser("/local/oscs/2/oscusage", usage);
        f.page.table.settle();
        EXPECT_EQ(f.entry("/local/mod/mods/0/carrierfreq").readOnly, locked);
    }
}

TEST(ModulationTabTest, APhaseZeroButtonActsAtEveryPressAndIsSetBack) {
    ModPage f;
    // The device page zeroes the phase of the demodulator asked for, unit 2's upper sideband (demodulator
    // 7), by its last sample.
    qoDataChunk<qoDemodSample> chunk;
    qoDemodSample sample;
    // With x at 0 and y at 1 the sample has a phase of 90 degrees, so zeroing it calls for a real
    // change of the phase shift.
    sample.x = 0;
    sample.y = 1;
    chunk.data.push_back(sample);
    // Path indices start at 0, so demodulator 7 is "demods/6". Its sample has to be in the tree
    // before the button is pressed, because the phase is worked out from it.
    f.page.tree["/dev1234/demods/6/sample"] = boost::make_shared<qoData<qoDemodSample>>(1, chunk);
    // The writes are not cleared between presses, so their number equals the press count. The
    // second press works only because the button went back to 0; otherwise the 1 would not be a
    // new value.
    for (std::size_t press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        f.browser("1/sidebands/1/phasezero", 1);
        EXPECT_EQ(f.page.table.writesTo("/dev1234/demods/6/phaseshift").size(), press);
        EXPECT_EQ(f.page.intAt("/local/mod/mods/1/sidebands/1/phasezero"), 0);
    }
    EXPECT_TRUE(f.page.table.writesTo("/dev1234/demods/5/phaseshift").empty());
}

TEST(ModulationTabTest, FiltersShowAsTimeConstantOrBandwidthAndAChannelWithoutItsOrderWaits) {
    ModPage f;
    f.instrument("mods/0/carrier/order", 1);
    f.instrument("mods/0/carrier/timeconstant", 0.001);
    EXPECT_DOUBLE_EQ(f.page.doubleAt("/local/mod/mods/0/carrier/timeconstant"), 0.001);
    // Display 1 is the noise equivalent bandwidth. For an order 1 filter this is 1 / (4 tc), so
    // 0.001 s shows as 250 Hz.
    f.browser("0/tcbw", 1);
    EXPECT_NEAR(f.page.doubleAt("/local/mod/mods/0/carrier/timeconstant"), 250.0, 1e-9);
    EXPECT_TRUE(f.page.table.writesTo("/dev1234/mods/0/carrier/timeconstant").empty());
    // The entry is read in the unit now displayed: 125 Hz at order 1 gives 1 / (4 x 125), which is
    // 0.002 s on the instrument.
    f.browser("0/carrier/timeconstant", 125.0);
    ASSERT_EQ(f.page.table.writesTo("/dev1234/mods/0/carrier/timeconstant").size(), 1u);
    EXPECT_NEAR(f.page.doubleAt("/dev1234/mods/0/carrier/timeconstant"), 0.002, 1e-12);
    f.instrument("mods/0/sidebands/0/order", 4);
    f.instrument("mods/0/sidebands/0/timeconstant", 0.001);
    // Display 2 is the 3 dB bandwidth. At order 4 its factor is about 0.435, and 0.435 / (2 pi x
    // 0.001) gives the 69.23 Hz expected below.
    f.browser("0/tcbw", 2);
    EXPECT_NEAR(f.page.doubleAt("/local/mod/mods/0/sidebands/0/timeconstant"), 69.23, 0.01);
    // The sideband 1 filter's order has not come: it waits for it instead of failing.
    EXPECT_EQ(f.page.doubleAt("/local/mod/mods/0/sidebands/1/timeconstant"), 0.0);
    // There is no display 5. The error is expected to come out of the helper itself, which changes
    // the value and then settles the table.
    EXPECT_THROW(f.browser("0/tcbw", 5), QOAPIException);
}

struct GraphPage {
    explicit GraphPage(const DeviceReadings& readings) : page(readings) {
        tab = std::make_shared<detail::HTMLTabGraphLockin>("gl", "", "", page.context.page, page.context.instrument,
                                                           ConfigRule{});
        // Set before init(), because the tab binds its paths from it: the fields appear under
        // "/local/gl/1/" and show the demodulator at index 1, the second one.
        tab->index = 1;
        tab->init();
        page.table.settle();
        page.table.writes.clear();
    }
    // Sets the width on the tab itself, lets the mode take effect, and only then asks for a new
    // layout. The resize call gets the same arguments each time, so differences in the result come
    // from the width and the mode.
    int64_t totalAt(int32_t width, int64_t mode) {
        tab->width = width;
        page.table.browser("/local/glockin/mode", mode);
        page.table.settle();
        tab->onResize(0, 0);
        page.table.settle();
        return page.intAt("/local/gl/totalwidth");
    }

    DevicePage page;
    std::shared_ptr<detail::HTMLTabGraphLockin> tab;
};

TEST(GraphicalLockinTabTest, ColumnsCollapseOutputsFirstByWidthAndMode) {
    GraphPage f(modulatedJxr());
    // The full layout is 1265 wide, 1115 with the outputs collapsed and 940 with the reference
    // collapsed too. Mode 0 takes the widest that fits, so 1200 gives 1115 and 1300 is not
    // stretched. Mode 2 forces the narrow layout even at 2000, and mode 1 the full one even at
    // 500, as does the unknown 7.
    struct Case {
        int32_t width;
        int64_t mode;
        int64_t total;
        bool referenceBox;
        bool outputBox;
    };
    for (const Case& c : {Case{1265, 0, 1265, false, false}, Case{1300, 0, 1265, false, false},
                          Case{1200, 0, 1115, false, true}, Case{1115, 0, 1115, false, true},
                          Case{1000, 0, 940, true, true}, Case{2000, 2, 940, true, true},
                          Case{500, 1, 1265, false, false}, Case{500, 7, 1265, false, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(f.totalAt(c.width, c.mode), c.total);
        EXPECT_EQ(f.page.table.entryOf("/local/gl/block/ref/box").hidden, !c.referenceBox);
        EXPECT_EQ(f.page.table.entryOf("/local/gl/block/ref/diagram").hidden, c.referenceBox);
        EXPECT_EQ(f.page.table.entryOf("/local/gl/block/sigout/box").hidden, !c.outputBox);
        // The total is published apart from the columns, so the eight widths are added up to check
        // that the two agree.
        int64_t sum = 0;
        for (int column = 0; column < 8; ++column) {
            sum += f.page.intAt("/local/gl/col/" + std::to_string(column) + "/width");
        }
        EXPECT_EQ(sum, c.total);
    }
}

TEST(GraphicalLockinTabTest, FullWidthsDependOnTheFamily) {
    for (const auto& [readings, full] : std::vector<std::pair<DeviceReadings, int64_t>>{
             {jxrReadings(), 1265}, {kx2Readings(), 1258}, {rqReadings(), 1460}}) {
        SCOPED_TRACE(full);
        GraphPage f(readings);
        // A width of 5000 exceeds each family's full layout, so mode 0 shows everything. The
        // narrow layout forced by mode 2 is 940 wide for all three.
        EXPECT_EQ(f.totalAt(5000, 0), full);
        EXPECT_EQ(f.totalAt(5000, 2), 940);
    }
}

TEST(GraphicalLockinTabTest, TheFrequencyFieldMirrorsTheSelectedOscillatorAndWritesIt) {
    GraphPage f(kx2Readings());  // demodulator 2 selects its oscillator
    f.page.table.instrument("/dev1234/demods/1/oscselect", int64_t{1});
    // Both oscillators report, and the one not selected comes last. The field must still show
    // 3000, so it follows the selected oscillator and not the latest report.
    f.page.table.instrument("/dev1234/oscs/1/freq", 3000.0);
    f.page.table.instrument("/dev1234/oscs/0/freq", 1000.0);
    f.page.table.settle();
    EXPECT_EQ(f.page.doubleAt("/local/gl/1/oscfreq"), 3000.0);
    EXPECT_TRUE(f.page.table.writesTo("/dev1234/oscs").empty());
    f.page.table.browser("/local/gl/1/oscfreq", 4500.0);
    f.page.table.settle();
    ASSERT_EQ(f.page.table.writesTo("/dev1234/oscs/1/freq").size(), 1u);
    EXPECT_TRUE(f.page.table.writesTo("/dev1234/oscs/0/freq").empty());
    // The field is locked while a PLL, PID or external reference holds the oscillator.
    for (const auto& [usage, locked] : std::vector<std::pair<int64_t, bool>>{{1, false}, {2, true}, {4, true},
                                                                              {8, true}, {6, true}, {0, false}}) {
        SCOPED_TRACE(usage);
        // Usages are bits that can be combined: 6 is 2 and 4 together and locks as well. Usage 8
        // locks this field, although it leaves the carrier frequency on the modulation tab open.
        f.page.table.browser("/local/oscs/1/oscusage", usage);
        f.page.table.settle();
        EXPECT_EQ(f.page.table.entryOf("/local/gl/1/oscfreq").readOnly, locked);
    }
}

TEST(GraphicalLockinTabTest, ASidebandDemodulatorShowsTheModulationBlockWhileItsUnitRuns) {
    GraphPage f(modulatedJxr());  // demodulator 2 is unit 1's lower sideband
    // Everything the block shows is set up before the unit is enabled, so the hidden state checked
    // first can only be due to the unit being off.
    f.page.table.instrument("/dev1234/mods/0/sidebands/0/mode", int64_t{2});
    f.page.table.instrument("/dev1234/mods/0/carrier/oscselect", int64_t{0});
    f.page.table.instrument("/dev1234/demods/0/harmonic", int64_t{3});
    f.page.table.instrument("/dev1234/oscs/0/freq", 1000.0);
    f.page.table.settle();
    EXPECT_TRUE(f.page.table.entryOf("/local/gl/mods/show").hidden) << "the unit is off";
    f.page.table.instrument("/dev1234/mods/0/enable", int64_t{1});
    f.page.table.settle();
    EXPECT_FALSE(f.page.table.entryOf("/local/gl/mods/show").hidden);
    // The sign is an HTML entity, a long dash that serves as the minus of the lower sideband. The
    // carrier frequency below it is the oscillator times the harmonic of the carrier's
    // demodulator: 1000 x 3 = 3000.
    EXPECT_EQ(f.page.textAt("/local/gl/mods/sidebandsign"), "&#8212;");
    EXPECT_EQ(f.page.doubleAt("/local/gl/mods/carrierfreq"), 3000.0);
}

struct AUPage {
    AUPage() : page(modulatedJxr()) {
        for (int unit = 0; unit < 2; ++unit) {
            const std::string n = std::to_string(unit);
            // Both kinds use the same ids, "au0" and "au1", so their local paths are kept apart by
            // the kind of unit and not by the id. The parent id "page" becomes the prefix of the
            // column paths.
            cart.push_back(std::make_shared<detail::HTMLTabAUCart>("au" + n, "", "page", page.context.page,
                                                                   page.context.instrument));
            polar.push_back(std::make_shared<detail::HTMLTabAUPolar>("au" + n, "", "page", page.context.page,
                                                                     page.context.instrument));
            cart.back()->init();
            polar.back()->init();
        }
        page.table.settle();
    }
    DevicePage page;
    // Held through the common base class, so that a test can resize the cartesian and the polar
    // tabs in one loop.
    std::vector<std::shared_ptr<detail::HTMLTabAU>> cart, polar;
};

TEST(ArithmeticUnitTabTest, TheModeGivesTheSignAndTheDivideLine) {
    AUPage f;
    for (const auto& [mode, sign, line] : std::vector<std::tuple<int64_t, std::string, bool>>{
             {0, "+", false}, {1, "", true}, {2, "&#215;", false}, {5, "", false}}) {
        SCOPED_TRACE(mode);
        // Mode 5 is unknown and follows the multiplication sign, so the empty text shows that the
        // sign is cleared and not left over. Division in mode 1 has no sign because the line takes
        // its place.
        f.page.table.instrument("/dev1234/aupolars/1/mode", mode);
        f.page.table.settle();
        EXPECT_EQ(f.page.textAt("/local/aupolars/1/opsign"), sign);
        EXPECT_EQ(f.page.table.entryOf("/local/aupolars/1/divideline").hidden, !line);
    }
}

TEST(ArithmeticUnitTabTest, ANarrowPageGivesEachKindItsShareOfColumns) {
    AUPage f;
    auto columns = [&](int32_t width) {
        std::vector<int64_t> got;
        for (auto& tab : {f.cart[0], f.cart[1], f.polar[0], f.polar[1]}) {
            // Each tab keeps its own width, so all four are given the same one before the layout
            // is read. The results come back as cartesian 0 and 1, then polar 0 and 1.
            tab->width = width;
            tab->onResize(0, 0);
        }
        f.page.table.settle();
        for (const char* path : {"/local/pageaucart0col", "/local/pageaucart1col", "/local/pageaupolar0col",
                                 "/local/pageaupolar1col"}) {
            got.push_back(f.page.intAt(path));
        }
        return got;
    };
    EXPECT_EQ(columns(1648), (std::vector<int64_t>{1, 1, 1, 1}));
    // 1500 / 436 x 2 / 4 = 1.72: the cartesian units round to 2, the polar ones down to 1.
    EXPECT_EQ(columns(1500), (std::vector<int64_t>{1, 1, 1, 0}));
    // Here 400 / 436 x 2 / 4 is about 0.46, which gives 0 whether it is rounded or cut, so neither
    // kind gets a column.
    EXPECT_EQ(columns(400), (std::vector<int64_t>{0, 0, 0, 0}));
    // Switched off while the columns stand at 0. The width of 1648, which gave each unit a column
    // at the start, must now leave them at 0.
    f.page.table.browser("/local/dynamiclilayout", false);
    f.page.table.settle();
    EXPECT_EQ(columns(1648), (std::vector<int64_t>{0, 0, 0, 0})) << "a fixed layout keeps its columns";
}

TEST(Kx2AmplifierTabTest, TheContentShowsOnlyWhileTheAmplifierIsAvailable) {
    DevicePage kx2(kx2Readings());
    auto ta = std::make_shared<detail::HTMLTabKx2Ta>("ta0", "", "", kx2.context.page, kx2.context.instrument.device);
    ta->init();
    kx2.table.settle();
    // Available, not available and available again, so the content has to hide and also come back.
    for (const int64_t available : {1, 0, 1}) {
        SCOPED_TRACE(available);
        kx2.table.instrument("/dev1234/zctrls/0/tamp/available", available);
        kx2.table.settle();
        EXPECT_EQ(kx2.table.entryOf("/local/ta0/visibility").hidden, available == 0);
    }
    DevicePage jxr(jxrReadings());
    auto ca = std::make_shared<detail::HTMLTabKx2Ca>("ca0", "", "", jxr.context.page, jxr.context.instrument.device);
    ca->init();
    // On a JXR the tab can be made and initialised, but it must leave no trace in the table:
    // neither the instrument's node nor its own visibility entry.
    EXPECT_FALSE(jxr.table.entries.contains("/dev1234/zctrls/0/camp/available")) << "other families bind nothing";
    EXPECT_FALSE(jxr.table.entries.contains("/local/ca0/visibility"));
}

}  // namespace
}  // namespace kelvor::test
